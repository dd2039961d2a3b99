#include "hosts/view/scaler.h"

#include <stddef.h>
#include <string.h>

#include "pc/pc.h"

namespace hosts {
namespace {

uint32_t* row_of(const Target& target, int y) {
    return target.pixels + static_cast<ptrdiff_t>(y) * (target.pitch_bytes / 4);
}

void fill(uint32_t* pixels, int count, uint32_t colour) {
    for (int i = 0; i < count; ++i) {
        pixels[i] = colour;
    }
}

void fill_rect(const Target& target, const Rect& rect, uint32_t colour) {
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        fill(row_of(target, y) + rect.x, rect.width, colour);
    }
}

// One row of the part: each screen pixel's colour repeated over the run of buffer pixels that
// show it. `runs[k]` is where the run of the part's k-th column starts, relative to the view.
void scale_row(const uint8_t* indices, const uint32_t* colours, const int* runs, int columns,
               uint32_t* out) {
    for (int k = 0; k < columns; ++k) {
        uint32_t colour = colours[indices[k]];
        for (int x = runs[k]; x < runs[k + 1]; ++x) {
            out[x] = colour;
        }
    }
}

}  // namespace

void scale_part(const uint8_t* indices, const uint32_t* colours, const Rect& view,
                const Rect& screen_part, const Target& target) {
    int runs[pc::SCREEN_COLUMNS + 1];
    int columns = screen_part.width;
    for (int k = 0; k <= columns; ++k) {
        runs[k] = first_unit_of_cell(screen_part.x + k, view.width, pc::SCREEN_COLUMNS);
    }
    for (int row = screen_part.y; row < screen_part.y + screen_part.height; ++row) {
        int top = first_unit_of_cell(row, view.height, pc::SCREEN_ROWS);
        int bottom = first_unit_of_cell(row + 1, view.height, pc::SCREEN_ROWS);
        if (top == bottom) {
            continue;  // a shrunk picture shows no unit of this row
        }
        uint32_t* first = row_of(target, view.y + top) + view.x;
        scale_row(indices + row * pc::SCREEN_COLUMNS + screen_part.x, colours, runs, columns,
                  first);
        // The row's other units repeat its first.
        size_t bytes = static_cast<size_t>(runs[columns] - runs[0]) * sizeof(uint32_t);
        for (int y = top + 1; y < bottom; ++y) {
            memcpy(row_of(target, view.y + y) + view.x + runs[0], first + runs[0], bytes);
        }
    }
}

void fill_bars(const Target& target, const Rect& view, uint32_t colour) {
    Size area = target.size;
    int below = view.y + view.height;
    int right = view.x + view.width;
    fill_rect(target, {0, 0, area.width, view.y}, colour);
    fill_rect(target, {0, below, area.width, area.height - below}, colour);
    fill_rect(target, {0, view.y, view.x, view.height}, colour);
    fill_rect(target, {right, view.y, area.width - right, view.height}, colour);
}

}  // namespace hosts
