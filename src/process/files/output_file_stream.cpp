// What an output file does with its stream, the same on every platform: the writes, and the
// first error kept as the failure's reason.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "process/files/output_file.h"

namespace files {

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::write(const void* bytes, size_t size) {
    if (error_number_ != 0 || !stream_) {
        return false;
    }
    if (fwrite(bytes, 1, size, stream_) == size) {
        return true;
    }
    note_error();
    return false;
}

bool OutputFile::fail(std::string* why) {
    *why = strerror(error_number_ != 0 ? error_number_ : EIO);
    discard();
    return false;
}

void OutputFile::note_error() {
    if (error_number_ == 0) {
        error_number_ = errno != 0 ? errno : EIO;
    }
}

}  // namespace files
