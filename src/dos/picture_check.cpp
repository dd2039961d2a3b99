// DOS calls (interrupt 21h): 4300h gives a name's attributes in CX (bit 4: a folder), or an error
// code; the picture's first bytes come through the runtime's streams.
#include "dos/picture_check.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "dos/extender/real_mode.h"
#include "dos/runtime/runtime.h"
#include "program/driver/driver.h"
#include "program/picture/bmp.h"

namespace {

constexpr uint32_t GET_ATTRIBUTES = 0x4300;
constexpr uint32_t FOLDER = 0x10;

struct Format {
    const char* magic;
    size_t offset;
    size_t length;
    const char* name;
};

// Formats a photo is likely to be in, of which lens-prepare makes a BMP.
constexpr Format PHOTO_FORMATS[] = {
    {"\x89PNG", 0, 4, "a PNG"},
    {"\xFF\xD8\xFF", 0, 3, "a JPEG"},
    {"GIF8", 0, 4, "a GIF"},
    {"WEBP", 8, 4, "a WebP"},  // after "RIFF" and the chunk's size
};

// One line on standard error, from its parts.
void say(const char* a, const char* b, const char* c, const char* d, const char* e = "") {
    const char* parts[] = {"lens: ", a, b, c, d, e, "\n"};
    for (const char* part : parts) {
        fputs(part, stderr);
    }
}

bool starts_as(const unsigned char* start, size_t got, const Format& format) {
    if (got < format.offset + format.length) {
        return false;
    }
    for (size_t i = 0; i < format.length; ++i) {
        if (start[format.offset + i] != static_cast<unsigned char>(format.magic[i])) {
            return false;
        }
    }
    return true;
}

uint32_t little_endian(const unsigned char* at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | at[i];
    }
    return value;
}

// `value` in decimal digits, in `digits`.
const char* decimal(uint32_t value, char (&digits)[11]) {
    char* at = digits + sizeof digits - 1;
    *at = 0;
    do {
        *--at = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    return at;
}

// What the program makes of a file that starts as a BMP, told by its own reader's rule: nothing
// where it shows the picture; otherwise why the screen stays blank, or, for a run-length
// compressed picture that the reader takes, that its bytes show as they stand.
void say_what_the_reader_makes_of(const char* name, const unsigned char* headers) {
    const char* const READS =
        " (the program reads only 40-byte, 8-bit BMPs); the screen stays blank (lens-prepare on "
        "Linux makes a BMP of it)";
    char digits[11];
    switch (bmp_refusal(headers)) {
        case BMP_TAKEN:
            break;
        case BMP_NOT_BM:
            return;
        case BMP_INFO_HEADER_NOT_40: {
            uint32_t size = little_endian(headers + BI_SIZE, 4);
            if (size == 12) {
                say(name, " is an OS/2 BMP with a 12-byte header", READS, "");
            } else {
                say(name, " has a ", decimal(size, digits), "-byte header", READS);
            }
            return;
        }
        case BMP_NOT_8_BITS:
            say(name, " has ", decimal(little_endian(headers + BI_BIT_COUNT, 2), digits),
                " bits a pixel", READS);
            return;
        case BMP_SIZE_NOT_DESCRIBABLE:
            say(name, " gives a size no picture can have; the screen stays blank", "", "");
            return;
    }
    constexpr uint32_t BI_RLE8 = 1;
    constexpr uint32_t BI_RLE4 = 2;
    uint32_t compression = little_endian(headers + BI_COMPRESSION, 4);
    bool shown = static_cast<int32_t>(little_endian(headers + BI_WIDTH, 4)) > 0 &&
                 static_cast<int32_t>(little_endian(headers + BI_HEIGHT, 4)) > 0;
    if (shown && (compression == BI_RLE8 || compression == BI_RLE4)) {
        say(name,
            " is run-length compressed, and the program shows its bytes as they stand, "
            "scrambled (lens-prepare on Linux makes a BMP of it)",
            "", "");
    }
}

bool is_folder(const char* name) {
    size_t length = strlen(name);
    if (length >= DOS_TRANSFER_BYTES) {
        return false;
    }
    memcpy(dos_transfer_buffer, name, length + 1);
    cpu_regs regs = {};
    regs.eax = GET_ATTRIBUTES;
    return dos_call(&regs) && (regs.ecx & FOLDER);
}

}  // namespace

void dos_check_picture(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : DEFAULT_PICTURE;
    if (is_folder(name)) {
        say("cannot open ", name, ": it is a folder; the screen stays blank", "");
        return;
    }
    FILE* file = fopen(name, "rb");
    if (!file) {
        say("cannot open ", name, ": ", strerror(errno), "; the screen stays blank");
        return;
    }
    // The headers as the program's reader has them: bytes past the end of the file are 0.
    unsigned char start[BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE] = {};
    size_t got = fread(start, 1, sizeof start, file);
    fclose(file);
    if (got >= 2 && start[0] == 'B' && start[1] == 'M') {
        say_what_the_reader_makes_of(name, start);
        return;
    }
    for (const Format& format : PHOTO_FORMATS) {
        if (starts_as(start, got, format)) {
            say(name, " is ", format.name,
                " picture, not a BMP; the screen stays blank (lens-prepare on Linux makes a BMP of "
                "it)");
            return;
        }
    }
    say(name, " is not a BMP (it does not start with \"BM\"); the screen stays blank", "", "");
}
