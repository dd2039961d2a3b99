#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "entry/picture_files.h"
#include "program/driver/driver.h"

namespace entry {

FileKind file_kind(const char* path, int* error) {
    struct stat status;
    if (stat(path, &status) != 0) {
        *error = errno;
        return FileKind::missing;
    }
    return S_ISDIR(status.st_mode)   ? FileKind::folder
           : S_ISREG(status.st_mode) ? FileKind::regular
                                     : FileKind::other;
}

long read_start(const char* path, unsigned char* bytes, size_t size, int* error) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1) {
        *error = errno;
        return -1;
    }
    ssize_t got = read(fd, bytes, size);
    close(fd);
    return got < 0 ? 0 : static_cast<long>(got);
}

// PREFIX/share/lens/default.bmp for the executable at PREFIX/bin.
std::string installed_picture() {
    char exe[4096];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        return {};
    }
    std::string path(exe, static_cast<size_t>(length));
    size_t bin = path.rfind("/bin/");
    if (bin == std::string::npos || path.find('/', bin + 5) != std::string::npos) {
        return {};
    }
    return path.substr(0, bin) + "/share/lens/" + DEFAULT_PICTURE;
}

std::string what_makes_a_bmp(const char* name) {
    return std::string("lens-prepare ") + name + " picture.bmp makes a BMP of it";
}

}  // namespace entry
