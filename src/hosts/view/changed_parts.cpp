#include "hosts/view/changed_parts.h"

#include <string.h>

#include "pc/pc.h"

namespace hosts {
namespace {

struct Span {
    int first;
    int last;
};

// The first and last columns in which two rows differ; the rows are known to differ.
Span changed_span(const uint8_t* before, const uint8_t* after) {
    Span span = {0, pc::SCREEN_COLUMNS - 1};
    while (before[span.first] == after[span.first]) {
        ++span.first;
    }
    while (before[span.last] == after[span.last]) {
        --span.last;
    }
    return span;
}

void take_in(Rect* part, int row, Span span) {
    int left = part->x < span.first ? part->x : span.first;
    int right = part->x + part->width > span.last + 1 ? part->x + part->width : span.last + 1;
    part->x = left;
    part->width = right - left;
    part->height = row + 1 - part->y;
}

}  // namespace

int changed_parts(const uint8_t* before, const uint8_t* after, Rect* parts) {
    int count = 0;
    bool in_band = false;
    for (int row = 0; row < pc::SCREEN_ROWS; ++row) {
        const uint8_t* old_row = before + row * pc::SCREEN_COLUMNS;
        const uint8_t* new_row = after + row * pc::SCREEN_COLUMNS;
        if (memcmp(old_row, new_row, pc::SCREEN_COLUMNS) == 0) {
            in_band = false;
            continue;
        }
        Span span = changed_span(old_row, new_row);
        if (!in_band && count < MAX_CHANGED_PARTS) {
            parts[count++] = {span.first, row, span.last + 1 - span.first, 1};
        } else {
            take_in(&parts[count - 1], row, span);
        }
        in_band = true;
    }
    return count;
}

}  // namespace hosts
