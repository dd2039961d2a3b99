#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "program/display/display.h"
#include "program/driver/animation.h"
#include "program/driver/driver.h"
#include "program/picture/bmp.h"

namespace {

// The mode the run started in, held for the whole run like the rest of the program's state.
int16_t saved_video_mode = 0;

const char* const SCREENSHOT = "screen.bmp";
// The screenshot is written under a name of its own beside "screen.bmp" and then renamed into
// place: the rename stays within one folder, so it replaces an earlier file in one step. The name
// is "screenNN.tmp", NN the first of 100 numbers free, of the 8.3 form that DOS takes too.
constexpr int TEMPORARY_DIGITS_AT = 6;
constexpr int TEMPORARY_CANDIDATES = 100;

// The copy takes 64,000 bytes, 320 per row, from the start of the record's pixels, whatever the
// picture's size. A smaller record gives what it has; the rest of the screen stays index 0.
void copy_into_screen_layout(const CM* picture, uint8_t* target) {
    int64_t available = static_cast<int64_t>(picture->stride) * picture->height;
    int64_t wanted = SCREEN_BYTES;
    size_t take = static_cast<size_t>(available < wanted ? available : wanted);
    memcpy(target, picture->pixels, take);
    memset(target + take, 0, SCREEN_BYTES - take);
}

// Takes the first candidate name that no file has, by creating it exclusively: another run in the
// same folder that writes its screenshot at the same moment takes another. 0 when none can be
// made, as in a full or read-only folder.
int reserve_temporary_name(char* name) {
    for (int n = 0; n < TEMPORARY_CANDIDATES; ++n) {
        name[TEMPORARY_DIGITS_AT] = static_cast<char>('0' + n / 10);
        name[TEMPORARY_DIGITS_AT + 1] = static_cast<char>('0' + n % 10);
        FILE* file = fopen(name, "wbx");
        if (file) {
            fclose(file);
            return 1;
        }
    }
    return 0;
}

// An earlier "screen.bmp" is either replaced whole or kept as it was; of two runs that end at the
// same moment, the one that renames last leaves its whole file.
int write_screenshot(const CM* shot) {
    char temporary[] = "screen00.tmp";
    if (!reserve_temporary_name(temporary)) {
        return 0;
    }
    if (bmp_write(temporary, shot, palette) && rename(temporary, SCREENSHOT) == 0) {
        return 1;
    }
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

int save_screen() {
    CM shot;
    cm_init(&shot);
    shot.width = SCREEN_WIDTH;
    shot.height = SCREEN_HEIGHT;
    cm_alloc(&shot);
    if (!shot.pixels) {
        return 0;
    }
    memcpy(shot.pixels, screen, SCREEN_BYTES);
    int written = write_screenshot(&shot);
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
    int saved = save_screen();
    set_video_mode(saved_video_mode);
    if (source_picture) {
        free(source_picture);
    }
    if (background) {
        free(background);
    }
    // Said once the display is back in the mode that shows text.
    if (!saved) {
        fputs("lens: cannot write screen.bmp\n", stderr);
        exit(1);
    }
    exit(0);
}
