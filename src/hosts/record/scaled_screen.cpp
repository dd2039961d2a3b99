#include "hosts/record/scaled_screen.h"

#include <string.h>

#include "pc/pc.h"

namespace hosts {

ScaledScreen::ScaledScreen(PixelAspect aspect, int scale) {
    Size size = scaled_shape(aspect, scale);
    // The whole picture is the view: the window's mapping from its pixels to the screen's.
    view_ = letterbox(size, aspect);
    const Rect& view = view_;
    column_of_.resize(static_cast<size_t>(size.width));
    row_of_.resize(static_cast<size_t>(size.height));
    for (int x = 0; x < size.width; ++x) {
        column_of_[static_cast<size_t>(x)] = screen_point(view, x, 0).column;
    }
    for (int y = 0; y < size.height; ++y) {
        row_of_[static_cast<size_t>(y)] = screen_point(view, 0, y).row;
    }
}

Rect ScaledScreen::covering(const Rect& screen_part) const {
    return view_part(view_, screen_part);
}

void ScaledScreen::index_row(const uint8_t* frame, int row, int x, int width, uint8_t* out) const {
    const uint8_t* screen_row = frame + row_of_[static_cast<size_t>(row)] * pc::SCREEN_COLUMNS;
    const int* column = column_of_.data() + x;
    for (int i = 0; i < width; ++i) {
        out[i] = screen_row[column[i]];
    }
}

void ScaledScreen::rgb_picture(const uint8_t* frame, const uint8_t* rgb, uint8_t* out) const {
    size_t row_bytes = column_of_.size() * 3;
    for (size_t y = 0; y < row_of_.size(); ++y) {
        uint8_t* line = out + y * row_bytes;
        // Taller pixels show one screen row on several picture rows.
        if (y > 0 && row_of_[y] == row_of_[y - 1]) {
            memcpy(line, line - row_bytes, row_bytes);
            continue;
        }
        const uint8_t* screen_row = frame + row_of_[y] * pc::SCREEN_COLUMNS;
        for (size_t x = 0; x < column_of_.size(); ++x) {
            const uint8_t* colour = rgb + 3 * screen_row[column_of_[x]];
            line[3 * x] = colour[0];
            line[3 * x + 1] = colour[1];
            line[3 * x + 2] = colour[2];
        }
    }
}

}  // namespace hosts
