#include "hosts/view/viewport.h"

#include <stdint.h>

#include "pc/pc.h"

namespace hosts {
namespace {

int clamp(int64_t value, int low, int high) {
    return static_cast<int>(value < low ? low : value > high ? high : value);
}

// a * b / c rounded to the nearest whole number, for non-negative values.
int scale_rounded(int a, int b, int c) {
    return static_cast<int>((static_cast<int64_t>(a) * b + c / 2) / c);
}

// The cell of `count` equal cells over `length` units from `start` that holds the centre of unit
// `point`: floor((point - start + 1/2) * count / length), computed in halves to stay exact.
int cell_at(int point, int start, int length, int count) {
    if (length <= 0) {
        return 0;
    }
    int64_t doubled_offset = 2 * (static_cast<int64_t>(point) - start) + 1;
    int64_t scaled = doubled_offset * count;
    int64_t cell = scaled >= 0 ? scaled / (2 * static_cast<int64_t>(length)) : -1;
    return clamp(cell, 0, count - 1);
}

}  // namespace

Size shown_shape(PixelAspect aspect) {
    // A 4:3 monitor shows 320 columns as wide as 240 rows would be.
    return {pc::SCREEN_COLUMNS, aspect == PixelAspect::crt ? 240 : pc::SCREEN_ROWS};
}

Size scaled_shape(PixelAspect aspect, int scale) {
    Size shape = shown_shape(aspect);
    return {shape.width * scale, shape.height * scale};
}

Rect letterbox(Size area, PixelAspect aspect) {
    if (area.width <= 0 || area.height <= 0) {
        return {0, 0, 0, 0};
    }
    Size shape = shown_shape(aspect);
    Size fit = area;
    // Compare area.width / area.height with shape.width / shape.height without dividing.
    if (static_cast<int64_t>(area.width) * shape.height <=
        static_cast<int64_t>(area.height) * shape.width) {
        fit.height = scale_rounded(area.width, shape.height, shape.width);
    } else {
        fit.width = scale_rounded(area.height, shape.width, shape.height);
    }
    return {(area.width - fit.width) / 2, (area.height - fit.height) / 2, fit.width, fit.height};
}

ScreenPoint screen_point(const Rect& view, int x, int y) {
    return {cell_at(x, view.x, view.width, pc::SCREEN_COLUMNS),
            cell_at(y, view.y, view.height, pc::SCREEN_ROWS)};
}

int first_unit_of_cell(int cell, int length, int count) {
    // Unit u is in cell c from (2u + 1) * count >= 2 * c * length on, as cell_at computes it.
    int64_t numerator = 2 * static_cast<int64_t>(cell) * length - count;
    if (numerator <= 0) {
        return 0;
    }
    int64_t denominator = 2 * static_cast<int64_t>(count);
    return static_cast<int>((numerator + denominator - 1) / denominator);
}

Rect view_part(const Rect& view, const Rect& screen_part) {
    int left = first_unit_of_cell(screen_part.x, view.width, pc::SCREEN_COLUMNS);
    int right =
        first_unit_of_cell(screen_part.x + screen_part.width, view.width, pc::SCREEN_COLUMNS);
    int top = first_unit_of_cell(screen_part.y, view.height, pc::SCREEN_ROWS);
    int bottom =
        first_unit_of_cell(screen_part.y + screen_part.height, view.height, pc::SCREEN_ROWS);
    return {view.x + left, view.y + top, right - left, bottom - top};
}

int point_to_pixel(int point, int points, int pixels) {
    if (points <= 0 || points == pixels) {
        return point;
    }
    return static_cast<int>((2 * static_cast<int64_t>(point) + 1) * pixels / (2 * int64_t{points}));
}

}  // namespace hosts
