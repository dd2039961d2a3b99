// The program driver: the main sequence, the picture buffers it owns, and the screenshot.
#pragma once

#include <stdint.h>

enum : int32_t {
    SCREEN_WIDTH = 320,
    SCREEN_HEIGHT = 200,
    SCREEN_BYTES = SCREEN_WIDTH * SCREEN_HEIGHT,
    PALETTE_BYTES = 768,
};

// The loaded picture, in the screen's layout: the lens samples `source_picture` and repaints the
// rest of its square from `background`. Null until `load_picture` allocates them.
extern uint8_t* source_picture;
extern uint8_t* background;
// The picture's 256 (red, green, blue) colours, 8 bits each; all zero until a picture is read.
extern uint8_t palette[PALETTE_BYTES];
extern int16_t saved_video_mode;
// The mouse state of the last poll: bit 0 of the buttons is the left one, bit 1 the right one.
extern uint16_t mouse_buttons;
extern uint16_t mouse_x;
extern uint16_t mouse_y;

// Reads the picture, sends its colours to the DAC and shows it. 1 on success, 0 otherwise; the
// buffers may be allocated either way.
int load_picture(const char* name);
// Writes what the screen shows to "screen.bmp", with `palette` as its colours.
void save_screen();

// The program's entry, given its own command line (the picture name as the first argument). It
// runs the whole sequence and ends the process with status 0; a DOS build makes it `main`.
[[noreturn]] void lens_main(int argc, char** argv);
