/*
 * Lights picture samples through a table and restores the lens square from the background; the lit
 * levels, row offsets and lens maps must be filled before cells are drawn.
 */
#include "program/lens/lens_cells.h"

#include <string.h>

#include "program/screen/screen.h"

namespace {

// The largest corner column and row that keep the whole square on the screen.
constexpr int32_t LAST_X = SCREEN_WIDTH - int32_t{LENS_SIZE};
constexpr int32_t LAST_Y = SCREEN_HEIGHT - int32_t{LENS_SIZE};

}  // namespace

uint8_t lens_lit_level[LENS_LIT_LEVELS];

void lens_build_lit_levels() {
    for (int32_t v = 0; v < LENS_LIT_LEVELS; ++v) {
        int32_t n = v - LENS_DARKENING;
        // Both clamps are needed: v = 20 gives -12, stored as 0, and v = 508 gives 476, stored as
        // 255.
        lens_lit_level[v] = static_cast<uint8_t>(n > 255 ? 255 : n < 0 ? 0 : n);
    }
}

bool lens_square_on_screen(int16_t x, int16_t y) {
    return x >= 0 && x <= LAST_X && y >= 0 && y <= LAST_Y;
}

void lens_copy_background_square(int16_t x, int16_t y) {
    for (int32_t i = 0; i < LENS_SIZE; ++i) {
        int32_t p = row_offset[y + i] + x;
        memcpy(screen + p, background + p, LENS_SIZE);
    }
}

void lens_draw_cells_checked(int16_t x, int16_t y, int32_t i, int32_t j, int32_t count) {
    uint8_t* out = screen + row_offset[y + i] + x + j;
    int32_t k = LENS_SIZE * i + j;
    for (int32_t c = 0; c < count; ++c) {
        int32_t sx = x + lens_map_x[k + c];
        int32_t sy = y + lens_map_y[k + c];
        // A square on the screen can still sample beyond it: x = 0 with map column -34 gives sx =
        // -34. Testing first keeps row_offset and source_picture within bounds.
        bool on_picture = sx >= 0 && sx < SCREEN_WIDTH && sy >= 0 && sy < SCREEN_HEIGHT;
        int32_t sample =
            on_picture ? source_picture[row_offset[sy] + sx] : int32_t{LENS_SAMPLE_OFF_PICTURE};
        // At factor 128 an off-picture sample of 100 becomes 68.
        out[c] = lens_lit_level[(sample * lens_light[k + c]) >> LENS_LIGHT_SHIFT];
    }
}
