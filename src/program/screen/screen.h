// The screen's layout and the three buffers that share it, where the driver, which fills them, and
// the lens, which draws from them, both find them.
//
//   screen[row_offset[y] + x] = source_picture[SCREEN_WIDTH * y + x];
//
// Every buffer holds SCREEN_WIDTH x SCREEN_HEIGHT palette indices, rows top to bottom with no gap,
// pixel (x, y) at byte SCREEN_WIDTH * y + x.
#pragma once

#include <stdint.h>

enum : int32_t {
    SCREEN_WIDTH = 320,
    SCREEN_HEIGHT = 200,
    SCREEN_BYTES = SCREEN_WIDTH * SCREEN_HEIGHT,
    PALETTE_BYTES = 768,  // 256 entries of (red, green, blue)
};

// The frame buffer of mode 13h: what the display shows. Nothing allocates or releases it.
extern uint8_t* const screen;
// The loaded picture: the lens samples `source_picture` and repaints the rest of its square from
// `background`. Null until the picture is loaded.
extern uint8_t* source_picture;
extern uint8_t* background;
