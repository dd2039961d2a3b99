/*
 * Copies the indexed picture into a CM record, writes that as a BMP to the stream of a
 * files::OutputFile, and commits the file last.
 */
#include "prepare/output.h"

#include <errno.h>
#include <string.h>

#include "prepare/resample.h"
#include "process/files/output_file.h"
#include "program/picture/bmp.h"

namespace prepare {
namespace {

// The picture as the BMP code takes it: a record whose rows are the screen's.
bool write_bmp(FILE* stream, const IndexedPicture& picture) {
    CM record;
    cm_alloc_screen(&record);
    if (!record.pixels) {
        errno = ENOMEM;
        return false;
    }
    // Rows are copied singly because the record's stride may differ from SCREEN_WIDTH.
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        memcpy(record.pixels + static_cast<size_t>(y) * record.stride,
               picture.pixels.data() + static_cast<size_t>(y) * SCREEN_WIDTH, SCREEN_WIDTH);
    }
    int written = bmp_write_to(stream, &record, picture.palette);
    // The caller tests errno for ENOMEM, so it is kept across cm_free, which may change it.
    int error = errno;
    cm_free(&record);
    errno = error;
    return written != 0;
}

}  // namespace

bool write_bmp_safely(const std::string& path, const IndexedPicture& picture, std::string* why) {
    files::OutputFile out;
    if (!out.open(path, why)) {
        return false;
    }
    // Other write failures go on to commit, whose result is returned.
    if (!write_bmp(out.stream(), picture) && errno == ENOMEM) {
        *why = strerror(ENOMEM);
        return false;
    }
    return out.commit(why);
}

}  // namespace prepare
