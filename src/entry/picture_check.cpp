#include "entry/picture_check.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "entry/picture_files.h"
#include "process/own_place/own_place.h"
#include "program/driver/driver.h"
#include "program/picture/bmp.h"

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

uint32_t little_endian(const unsigned char* at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | at[i];
    }
    return value;
}

constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;

std::string converts(const char* name) {
    return " (" + what_makes_a_bmp(name) + ")";
}

// What the program makes of a BMP, told by its own reader's rule: empty where it shows the
// picture; otherwise why the screen stays blank, or, for a run-length compressed picture that the
// reader takes, its bytes shown as they stand.
std::string why_the_program_refuses(const char* name, const unsigned char* headers) {
    const char* const READS = "(the program reads only 40-byte, 8-bit BMPs)";
    uint32_t header_size = little_endian(headers + BI_SIZE, 4);
    uint32_t bits = little_endian(headers + BI_BIT_COUNT, 2);
    switch (bmp_refusal(headers)) {
        case BMP_TAKEN:
            break;
        case BMP_NOT_BM:
            return {};  // told apart from other formats by the caller
        case BMP_INFO_HEADER_NOT_40:
            return std::string(name) +
                   (header_size == 12 ? " is an OS/2 BMP with a 12-byte header "
                                      : " has a " + std::to_string(header_size) + "-byte header ") +
                   READS + "; " + BLANK + converts(name);
        case BMP_NOT_8_BITS:
            return std::string(name) + " has " + std::to_string(bits) + " bits a pixel " + READS +
                   "; " + BLANK + converts(name);
        case BMP_SIZE_NOT_DESCRIBABLE:
            return std::string(name) + " gives a size no picture can have; " + BLANK;
    }
    // Where the size holds any pixels the reader stores the bytes as they stand; where not, it
    // shows nothing (or says why itself).
    uint32_t compression = little_endian(headers + BI_COMPRESSION, 4);
    bool shown = static_cast<int32_t>(little_endian(headers + BI_WIDTH, 4)) > 0 &&
                 static_cast<int32_t>(little_endian(headers + BI_HEIGHT, 4)) > 0;
    if (shown && (compression == BI_RLE8 || compression == BI_RLE4)) {
        return std::string(name) +
               " is run-length compressed, and the program shows its bytes as they stand, "
               "scrambled" +
               converts(name);
    }
    return {};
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
    // The headers as the program's reader has them: bytes past the end of the file are 0.
    unsigned char start[BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE] = {};
    long got = read_start(name, kind, start, sizeof start, &error);
    if (got == LEFT_UNREAD) {
        return {};
    }
    if (got < 0) {
        return kind == FileKind::device ? std::string() : cannot_open(name, strerror(error));
    }
    if (got >= 2 && start[0] == 'B' && start[1] == 'M') {
        return why_the_program_refuses(name, start);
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
    std::string installed = own_place::installed_file(DEFAULT_PICTURE);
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
