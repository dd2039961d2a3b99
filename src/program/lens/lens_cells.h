// What every path of the lens renderer shares: the lighting's constants, its table, and the
// drawing of cells that the fast paths leave to plain code.
//
//   out = lens_lit_level[(sample * light) >> LENS_LIGHT_SHIFT];   // lit, darkened and clamped
#pragma once

#include <stdint.h>

#include "program/lens/lens.h"

enum : int32_t {
    LENS_LIGHT_SHIFT = 7,  // a factor of 128 leaves the sample as it is
    LENS_DARKENING = 32,   // taken off every lit sample
    // A sample that falls off the picture reads as this index.
    LENS_SAMPLE_OFF_PICTURE = 100,
    // Every (sample * factor) >> LENS_LIGHT_SHIFT of a byte sample and a factor of 1..255.
    LENS_LIT_LEVELS = (255 * 255 >> LENS_LIGHT_SHIFT) + 1,
};

// ((sample * factor) >> LENS_LIGHT_SHIFT) - LENS_DARKENING clamped to 0..255, by the shifted
// product. Filled by lens_build_lit_levels.
extern uint8_t lens_lit_level[LENS_LIT_LEVELS];
void lens_build_lit_levels();

// Whether the square at (x, y) lies wholly on the screen: the positions a fast path draws itself.
bool lens_square_on_screen(int16_t x, int16_t y);
// The rest need the square at (x, y) on the screen.
// Repaints the whole square from `background`.
void lens_copy_background_square(int16_t x, int16_t y);
// Draws `count` inside cells of lens row i from column j on, testing each sample against the
// picture's edges as the reference does.
void lens_draw_cells_checked(int16_t x, int16_t y, int32_t i, int32_t j, int32_t count);
