#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "program/display/display.h"
#include "program/driver/animation.h"
#include "program/driver/driver.h"
#include "program/picture/bmp.h"

uint8_t palette[PALETTE_BYTES];

namespace {

// The mode the run started in, held for the whole run like the rest of the program's state.
int16_t saved_video_mode = 0;

const char* const SCREENSHOT = "screen.bmp";
// The screenshot is written under a name of its own beside "screen.bmp" and then renamed into
// place: the rename stays within one folder, so it replaces an earlier file in one step. The name
// is "scrNNNNN.tmp", of the 8.3 form that DOS takes too, NNNNN five digits in base 36.
constexpr char TEMPORARY_PATTERN[] = "scr00000.tmp";
const char* const DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int TEMPORARY_DIGITS_AT = 3;
constexpr int TEMPORARY_DIGITS = 5;
constexpr uint32_t TEMPORARY_NAMES = 36 * 36 * 36 * 36 * 36;

}  // namespace

char screenshot_temporary[sizeof TEMPORARY_PATTERN] = "";
volatile int screenshot_temporary_held = 0;

namespace {

// The copy takes 64,000 bytes, 320 per row, from the start of the record's pixels, whatever the
// picture's size. A smaller record gives what it has; the rest of the screen stays index 0.
void copy_into_screen_layout(const CM* picture, uint8_t* target) {
    int64_t available = static_cast<int64_t>(picture->stride) * picture->height;
    int64_t wanted = SCREEN_BYTES;
    size_t take = static_cast<size_t>(available < wanted ? available : wanted);
    memcpy(target, picture->pixels, take);
    memset(target + take, 0, SCREEN_BYTES - take);
}

void name_temporary(char* name, uint32_t number) {
    for (int i = TEMPORARY_DIGITS - 1; i >= 0; --i) {
        name[TEMPORARY_DIGITS_AT + i] = DIGITS[number % 36];
        number /= 36;
    }
}

// The errno of a failure, or EIO when the call that failed did not say.
int reason_given() {
    return errno != 0 ? errno : EIO;
}

// Creates a file under a name that no file has, exclusively: another run in the same folder that
// writes its screenshot at the same moment takes another, and a link or a file that stands at the
// name is never opened. The names start from the clock's seconds, so that what an earlier run
// left behind stands in the way of a run in the same second at most, and go on from there until
// one is free. The file is written through the stream of that create alone: opened again by name,
// it could be a link that another user of the folder had put in its place. Null, with the reason
// in `error`, when no file can be made, as in a full or read-only folder.
FILE* create_temporary(char* name, int* error) {
    uint32_t start = static_cast<uint32_t>(time(nullptr)) % TEMPORARY_NAMES;
    for (uint32_t tried = 0; tried < TEMPORARY_NAMES; ++tried) {
        name_temporary(name, (start + tried) % TEMPORARY_NAMES);
        errno = 0;
        // Held from before the create, so that a signal as the create returns finds the name; it
        // is let go at once when the name turns out to be another's.
        screenshot_temporary_held = 1;
        FILE* file = fopen(name, "wbx");
        if (file) {
            return file;
        }
        screenshot_temporary_held = 0;
        if (errno != EEXIST) {
            break;
        }
    }
    *error = reason_given();
    return nullptr;
}

// An earlier "screen.bmp" is either replaced whole or kept as it was; of two runs that end at the
// same moment, the one that renames last leaves its whole file. The rename replaces a link at
// "screen.bmp" itself and never follows it.
int write_screenshot(const CM* shot, int* error) {
    char* temporary = screenshot_temporary;
    memcpy(temporary, TEMPORARY_PATTERN, sizeof TEMPORARY_PATTERN);
    FILE* file = create_temporary(temporary, error);
    if (!file) {
        return 0;
    }
    errno = 0;
    int written = bmp_write_to(file, shot, palette);
    written = fclose(file) == 0 && written;
    if (written && rename(temporary, SCREENSHOT) == 0) {
        screenshot_temporary_held = 0;
        return 1;
    }
    *error = reason_given();
    screenshot_temporary_held = 0;
    remove(temporary);
    return 0;
}

}  // namespace

int load_picture(const char* name) {
    CM picture;
    cm_init(&picture);
    source_picture = static_cast<uint8_t*>(malloc(SCREEN_BYTES));
    background = static_cast<uint8_t*>(malloc(SCREEN_BYTES));
    if (!source_picture || !background) {
        return 0;
    }
    if (!bmp_read(name, &picture, palette)) {
        return 0;
    }
    set_palette(palette);
    copy_into_screen_layout(&picture, source_picture);
    memcpy(background, source_picture, SCREEN_BYTES);
    cm_free(&picture);
    memcpy(screen, background, SCREEN_BYTES);
    return 1;
}

int save_screen(int* error) {
    CM shot;
    cm_alloc_screen(&shot);
    if (!shot.pixels) {
        *error = ENOMEM;
        return 0;
    }
    memcpy(shot.pixels, screen, SCREEN_BYTES);
    int written = write_screenshot(&shot, error);
    cm_free(&shot);
    return written;
}

void lens_main(int argc, char** argv) {
    const char* name = DEFAULT_PICTURE;
    saved_video_mode = static_cast<int16_t>(get_video_mode());
    set_video_mode(VIDEO_MODE_320X200X256);
    mouse_init();
    mouse_hide();
    if (argc > 1) {
        name = argv[1];
    }
    if (load_picture(name)) {
        run_animation();
    }
    int error = 0;
    int saved = save_screen(&error);
    set_video_mode(saved_video_mode);
    if (source_picture) {
        free(source_picture);
    }
    if (background) {
        free(background);
    }
    // Said once the display is back in the mode that shows text.
    if (!saved) {
        fputs("lens: cannot write screen.bmp: ", stderr);
        fputs(strerror(error), stderr);
        fputs("\n", stderr);
        exit(1);
    }
    exit(0);
}
