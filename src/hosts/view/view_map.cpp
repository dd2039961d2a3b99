/*
 * Places the emulated screen in a buffer and tabulates, for each axis, where the screen's columns
 * or rows start and which of them each unit shows. `letterboxed` fits the view to an area, and
 * `part` turns screen rectangles into buffer ones by lookup.
 */
#include "hosts/view/view_map.h"

#include <stddef.h>

namespace hosts {
namespace {

// The starts of `count` cells over `length` units, and which cell each unit is in.
void map_axis(int length, int count, int* starts, std::vector<uint16_t>* cells) {
    // One start more than there are cells, so that `part` can subtract starts even at the far
    // edge.
    for (int cell = 0; cell <= count; ++cell) {
        starts[cell] = first_unit_of_cell(cell, length, count);
    }
    cells->resize(static_cast<size_t>(length > 0 ? length : 0));
    for (int cell = 0; cell < count; ++cell) {
        for (int unit = starts[cell]; unit < starts[cell + 1]; ++unit) {
            (*cells)[static_cast<size_t>(unit)] = static_cast<uint16_t>(cell);
        }
    }
}

}  // namespace

ViewMap::ViewMap(const Rect& view) : view_(view), area_{view.x + view.width, view.y + view.height} {
    map_axis(view.width, pc::SCREEN_COLUMNS, column_start_, &columns_);
    map_axis(view.height, pc::SCREEN_ROWS, row_start_, &rows_);
}

ViewMap ViewMap::letterboxed(Size area, PixelAspect aspect) {
    ViewMap map(letterbox(area, aspect));
    // The constructor ends the area where the view ends; this adds the bars right and below.
    map.area_ = area;
    return map;
}

Rect ViewMap::part(const Rect& screen_part) const {
    int left = column_start_[screen_part.x];
    int top = row_start_[screen_part.y];
    return {view_.x + left, view_.y + top, column_start_[screen_part.x + screen_part.width] - left,
            row_start_[screen_part.y + screen_part.height] - top};
}

}  // namespace hosts
