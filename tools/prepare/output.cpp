#include "prepare/output.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "prepare/resample.h"
#include "program/picture/bmp.h"

namespace prepare {
namespace {

// A hidden name in the output's own folder: a rename within one file system replaces the old file
// in one step, so a reader sees either the old picture or the whole new one. The name is short,
// so that it fits wherever the output's own name does.
std::string temporary_pattern(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const char* name = ".lens-prepare-XXXXXX";
    return (folder.empty() ? std::filesystem::path(name) : folder / name).string();
}

std::string reason(int error, const char* otherwise) {
    return error ? strerror(error) : otherwise;
}

// mkstemp makes the file readable by its owner alone; a picture gets the usual permissions.
void give_usual_permissions(const char* name) {
    mode_t mask = umask(0);
    umask(mask);
    chmod(name, 0666 & ~mask);
}

bool write_bmp(const char* name, const IndexedPicture& picture, std::string* why) {
    CM record;
    cm_init(&record);
    record.width = SCREEN_WIDTH;
    record.height = SCREEN_HEIGHT;
    cm_alloc(&record);
    if (!record.pixels) {
        *why = "out of memory";
        return false;
    }
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        memcpy(record.pixels + static_cast<size_t>(y) * record.stride,
               picture.pixels.data() + static_cast<size_t>(y) * SCREEN_WIDTH, SCREEN_WIDTH);
    }
    errno = 0;
    int written = bmp_write(name, &record, picture.palette);
    int error = errno;
    cm_free(&record);
    if (!written) {
        *why = reason(error, "the file could not be written");
    }
    return written != 0;
}

}  // namespace

bool write_bmp_safely(const std::string& path, const IndexedPicture& picture, std::string* why) {
    // Told apart before anything is written: the rename's own error depends on how the folder is
    // named ("Not a directory" for "shots/").
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        *why = "is a directory";
        return false;
    }
    std::string temporary = temporary_pattern(path);
    int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        *why = reason(errno, "no file can be made beside it");
        return false;
    }
    close(descriptor);
    if (!write_bmp(temporary.c_str(), picture, why)) {
        unlink(temporary.c_str());
        return false;
    }
    give_usual_permissions(temporary.c_str());
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        *why = reason(errno, "it cannot be replaced");
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace prepare
