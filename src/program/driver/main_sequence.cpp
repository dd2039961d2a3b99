#include <stdlib.h>
#include <string.h>

#include "program/display/display.h"
#include "program/driver/animation.h"
#include "program/driver/driver.h"
#include "program/picture/bmp.h"

int16_t saved_video_mode = 0;

namespace {

const char* const DEFAULT_PICTURE = "default.bmp";
const char* const SCREENSHOT = "screen.bmp";

// The copy takes 64,000 bytes, 320 per row, from the start of the record's pixels, whatever the
// picture's size. A smaller record gives what it has; the rest of the screen stays index 0.
void copy_into_screen_layout(const CM* picture, uint8_t* target) {
    int64_t available = static_cast<int64_t>(picture->stride) * picture->height;
    int64_t wanted = SCREEN_BYTES;
    size_t take = static_cast<size_t>(available < wanted ? available : wanted);
    memcpy(target, picture->pixels, take);
    memset(target + take, 0, SCREEN_BYTES - take);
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

void save_screen() {
    CM shot;
    cm_init(&shot);
    shot.width = SCREEN_WIDTH;
    shot.height = SCREEN_HEIGHT;
    cm_alloc(&shot);
    if (!shot.pixels) {
        return;
    }
    memcpy(shot.pixels, screen, SCREEN_BYTES);
    bmp_write(SCREENSHOT, &shot, palette);
    cm_free(&shot);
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
    save_screen();
    set_video_mode(saved_video_mode);
    if (source_picture) {
        free(source_picture);
    }
    if (background) {
        free(background);
    }
    exit(0);
}
