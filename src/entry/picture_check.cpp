#include "entry/picture_check.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "program/driver/driver.h"

namespace entry {
namespace {

// PREFIX/share/lens/default.bmp for the executable at PREFIX/bin; empty where it cannot be known.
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

bool exists(const char* path) {
    struct stat status;
    return stat(path, &status) == 0;
}

struct Format {
    const char* magic;
    size_t offset;
    size_t length;
    const char* name;
};

// Formats a photo is likely to be in, which lens-prepare reads.
constexpr Format PHOTO_FORMATS[] = {
    {"\x89PNG", 0, 4, "a PNG"},
    {"\xFF\xD8\xFF", 0, 3, "a JPEG"},
    {"GIF8", 0, 4, "a GIF"},
    {"WEBP", 8, 4, "a WebP"},  // after "RIFF" and the chunk's size
};

constexpr const char* BLANK = "the screen stays blank";

std::string cannot_open(const char* name, const char* why) {
    return std::string("cannot open ") + name + ": " + why + "; " + BLANK;
}

// Why `name` will not load as a BMP, and what follows; empty when it may. A pipe and a terminal
// are left to the program, unread: their bytes are the program's. A device such as /dev/zero or
// /dev/null gives the same start to every reader, so it is looked at as a file is.
std::string why_not_a_bmp(const char* name) {
    struct stat status;
    if (stat(name, &status) != 0) {
        return cannot_open(name, strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        return cannot_open(name, "it is a folder");
    }
    bool device = S_ISCHR(status.st_mode);
    if (!S_ISREG(status.st_mode) && !device) {
        return {};
    }
    int fd = open(name, O_RDONLY | O_CLOEXEC | (device ? O_NONBLOCK | O_NOCTTY : 0));
    if (fd == -1) {
        return device ? std::string() : cannot_open(name, strerror(errno));
    }
    if (device && isatty(fd)) {
        close(fd);
        return {};
    }
    unsigned char start[12] = {};
    ssize_t got = read(fd, start, sizeof start);
    close(fd);
    if (device && got < 0) {
        return {};  // one that has nothing to give yet, such as a line waiting for its peer
    }
    if (got >= 2 && start[0] == 'B' && start[1] == 'M') {
        return {};
    }
    for (const Format& format : PHOTO_FORMATS) {
        if (got >= static_cast<ssize_t>(format.offset + format.length) &&
            memcmp(start + format.offset, format.magic, format.length) == 0) {
            return std::string(name) + " is " + format.name + " picture, not a BMP; " + BLANK +
                   " (lens-prepare " + name + " picture.bmp makes a BMP of it)";
        }
    }
    return std::string(name) + " is not a BMP (it does not start with \"BM\"); " + BLANK;
}

}  // namespace

std::string picture_to_show(const std::vector<char*>& program_args) {
    if (program_args.size() > 2) {
        return program_args[1];
    }
    std::string installed = installed_picture();
    if (!exists(DEFAULT_PICTURE) && !installed.empty() && exists(installed.c_str())) {
        return installed;
    }
    return DEFAULT_PICTURE;
}

void check_picture(std::vector<char*>* program_args) {
    std::string shown = picture_to_show(*program_args);
    if (program_args->size() <= 2 && shown != DEFAULT_PICTURE) {
        static std::string installed = shown;
        fprintf(stderr, "lens: no %s in this folder; showing the installed picture %s\n",
                DEFAULT_PICTURE, installed.c_str());
        program_args->insert(program_args->end() - 1, installed.data());
    }
    const char* name = program_args->size() > 2 ? (*program_args)[1] : DEFAULT_PICTURE;
    std::string why = why_not_a_bmp(name);
    if (!why.empty()) {
        fprintf(stderr, "lens: %s\n", why.c_str());
    }
}

}  // namespace entry
