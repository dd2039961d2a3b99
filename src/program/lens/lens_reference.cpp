/*
 * Draws the lens square cell by cell, from `background` or from a lit sample of `source_picture`,
 * testing both the cell and its sample against the bounds, so that any position is accepted.
 */
#include "program/lens/lens.h"
#include "program/lens/lens_cells.h"
#include "program/lens/lens_render.h"
#include "program/screen/screen.h"

namespace {

bool on_screen(int32_t column, int32_t row) {
    return column >= 0 && column < SCREEN_WIDTH && row >= 0 && row < SCREEN_HEIGHT;
}

uint8_t lit_sample(int32_t sx, int32_t sy, int32_t light) {
    int32_t sample =
        on_screen(sx, sy) ? source_picture[row_offset[sy] + sx] : int32_t{LENS_SAMPLE_OFF_PICTURE};
    // With light 128, a shift of 7 and a darkening of 32, a sample of 100 gives 68, and one of 20
    // gives -12, clamped to 0.
    int32_t n = ((sample * light) >> LENS_LIGHT_SHIFT) - LENS_DARKENING;
    return static_cast<uint8_t>(n > 255 ? 255 : n < 0 ? 0 : n);
}

}  // namespace

void lens_draw_reference(int16_t x, int16_t y) {
    for (int32_t i = 0; i < LENS_SIZE; ++i) {
        for (int32_t j = 0; j < LENS_SIZE; ++j) {
            int32_t column = x + j;
            int32_t row = y + i;
            if (!on_screen(column, row)) {
                continue;
            }
            int32_t k = LENS_SIZE * i + j;
            int32_t p = row_offset[row] + column;
            // LENS_OUTSIDE is a marker, not a coordinate, so it is tested before the maps are
            // used.
            if (lens_map_x[k] == LENS_OUTSIDE || lens_map_y[k] == LENS_OUTSIDE) {
                screen[p] = background[p];
                continue;
            }
            screen[p] = lit_sample(x + lens_map_x[k], y + lens_map_y[k], lens_light[k]);
        }
    }
}
