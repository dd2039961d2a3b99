// DOS calls (interrupt 21h): 4300h gives a name's attributes in CX (bit 4: a folder), or an error
// code; the picture's first bytes come through the runtime's streams.
#include "dos/picture_check.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "dos/extender/real_mode.h"
#include "dos/runtime/runtime.h"
#include "program/driver/driver.h"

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
    unsigned char start[12] = {};
    size_t got = fread(start, 1, sizeof start, file);
    fclose(file);
    if (got >= 2 && start[0] == 'B' && start[1] == 'M') {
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
