#include "entry/picture_check.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "entry/picture_files.h"
#include "program/driver/driver.h"

namespace entry {
namespace {

bool exists(const char* path) {
    int error = 0;
    return file_kind(path, &error) != FileKind::missing;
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
    int error = 0;
    FileKind kind = file_kind(name, &error);
    if (kind == FileKind::missing) {
        return cannot_open(name, strerror(error));
    }
    if (kind == FileKind::folder) {
        return cannot_open(name, "it is a folder");
    }
    if (kind != FileKind::regular && kind != FileKind::device) {
        return {};
    }
    unsigned char start[12] = {};
    long got = read_start(name, kind, start, sizeof start, &error);
    if (got == LEFT_UNREAD) {
        return {};
    }
    if (got < 0) {
        return kind == FileKind::device ? std::string() : cannot_open(name, strerror(error));
    }
    if (got >= 2 && start[0] == 'B' && start[1] == 'M') {
        return {};
    }
    for (const Format& format : PHOTO_FORMATS) {
        if (got >= static_cast<long>(format.offset + format.length) &&
            memcmp(start + format.offset, format.magic, format.length) == 0) {
            return std::string(name) + " is " + format.name + " picture, not a BMP; " + BLANK +
                   " (" + what_makes_a_bmp(name) + ")";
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
