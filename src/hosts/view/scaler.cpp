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

// The part's row in colours: one word per screen pixel.
void colour_row(const uint8_t* indices, const uint32_t* colours, int columns, uint32_t* row) {
    for (int k = 0; k < columns; ++k) {
        row[k] = colours[indices[k]];
    }
}

// The row spread over the buffer's units: unit x shows the row's pixel `sources[x]`. A table
// rather than runs of repeats: a loop without branches, whatever the scale.
void spread_row(const uint32_t* row, const uint16_t* sources, int units, uint32_t* out) {
    for (int x = 0; x < units; ++x) {
        out[x] = row[sources[x]];
    }
}

}  // namespace

void scale_part(const uint8_t* indices, const uint32_t* colours, const ViewMap& map,
                const Rect& screen_part, const Target& target) {
    Rect shown = map.part(screen_part);
    if (shown.width <= 0 || shown.height <= 0) {
        return;
    }
    const Rect& view = map.view();
    // One unit a pixel across needs no table: the row's colours are the units'. The runs of
    // units are all at least one long or all at most one, so equal widths mean one each.
    bool one_to_one = shown.width == screen_part.width;
    const uint16_t* sources = map.columns() + (shown.x - view.x);
    // The screen row's colours, at their own columns, as `sources` names them.
    uint32_t row[pc::SCREEN_COLUMNS];
    size_t bytes = static_cast<size_t>(shown.width) * sizeof(uint32_t);
    for (int r = screen_part.y; r < screen_part.y + screen_part.height; ++r) {
        int top = view.y + map.row_start(r);
        int bottom = view.y + map.row_start(r + 1);
        if (top == bottom) {
            continue;  // a shrunk picture shows no unit of this row
        }
        const uint8_t* in = indices + r * pc::SCREEN_COLUMNS + screen_part.x;
        uint32_t* first = row_of(target, top) + shown.x;
        if (one_to_one) {
            colour_row(in, colours, screen_part.width, first);
        } else {
            colour_row(in, colours, screen_part.width, row + screen_part.x);
            spread_row(row, sources, shown.width, first);
        }
        // The row's other units repeat its first.
        for (int y = top + 1; y < bottom; ++y) {
            memcpy(row_of(target, y) + shown.x, first, bytes);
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
