/*
 * Tells file kinds apart with stat, reads the first bytes of a picture without waiting on a
 * device, and words the conversion hint.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "entry/picture_files.h"
#include "program/driver/driver.h"

namespace entry {

FileKind file_kind(const char* path, int* error) {
    struct stat status;
    // stat follows links, so a link counts as what it leads to and a dangling one as missing.
    if (stat(path, &status) != 0) {
        *error = errno;
        return FileKind::missing;
    }
    return S_ISDIR(status.st_mode)   ? FileKind::folder
           : S_ISREG(status.st_mode) ? FileKind::regular
           : S_ISCHR(status.st_mode) ? FileKind::device
                                     : FileKind::other;
}

long read_start(const char* path, FileKind kind, unsigned char* bytes, size_t size, int* error) {
    bool device = kind == FileKind::device;
    // O_NONBLOCK keeps a silent device from holding up the open or the read; O_NOCTTY keeps a
    // terminal from becoming the process's controlling one.
    int fd = open(path, O_RDONLY | O_CLOEXEC | (device ? O_NONBLOCK | O_NOCTTY : 0));
    if (fd == -1) {
        *error = errno;
        return -1;
    }
    if (device && isatty(fd)) {
        close(fd);
        return LEFT_UNREAD;
    }
    ssize_t got = read(fd, bytes, size);
    close(fd);
    if (got < 0) {
        // A device that has nothing to give yet, such as a line waiting for its peer.
        return device ? LEFT_UNREAD : 0;
    }
    return static_cast<long>(got);
}

std::string what_makes_a_bmp(const char* name) {
    return std::string("lens-prepare ") + name + " picture.bmp makes a BMP of it";
}

}  // namespace entry
