/*
 * Turns a frame of palette indices into picture pixels through the row and column tables of one
 * ViewMap, built once in the constructor. Strips of indices and the whole RGB picture read the
 * same tables, so both show the same screen pixel at a given place.
 */
#include "hosts/record/scaled_screen.h"

#include <string.h>

#include "pc/pc.h"

namespace hosts {

ScaledScreen::ScaledScreen(PixelAspect aspect, int scale)
    : map_(ViewMap::letterboxed(scaled_shape(aspect, scale), aspect)) {}

void ScaledScreen::index_row(const uint8_t* frame, int row, int x, int width, uint8_t* out) const {
    // Nothing is clipped here: the caller keeps `row` and `x + width` within size().
    const uint8_t* screen_row = frame + map_.rows()[row] * pc::SCREEN_COLUMNS;
    const uint16_t* column = map_.columns() + x;
    for (int i = 0; i < width; ++i) {
        out[i] = screen_row[column[i]];
    }
}

void ScaledScreen::rgb_picture(const uint8_t* frame, const uint8_t* rgb, uint8_t* out) const {
    Size size = map_.area();
    const uint16_t* rows = map_.rows();
    const uint16_t* columns = map_.columns();
    size_t row_bytes = static_cast<size_t>(size.width) * 3;
    for (int y = 0; y < size.height; ++y) {
        uint8_t* line = out + static_cast<size_t>(y) * row_bytes;
        // Taller pixels show one screen row on several picture rows.
        if (y > 0 && rows[y] == rows[y - 1]) {
            // Rows are filled top down, so the line above is already complete.
            memcpy(line, line - row_bytes, row_bytes);
            continue;
        }
        const uint8_t* screen_row = frame + rows[y] * pc::SCREEN_COLUMNS;
        for (int x = 0; x < size.width; ++x) {
            const uint8_t* colour = rgb + 3 * screen_row[columns[x]];
            line[3 * x] = colour[0];
            line[3 * x + 1] = colour[1];
            line[3 * x + 2] = colour[2];
        }
    }
}

}  // namespace hosts
