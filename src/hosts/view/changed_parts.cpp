/*
 * Compares two frames row by row and gathers adjoining changed rows into rectangles.
 * `changed_parts` passes over equal rows by memcmp, has `changed_span` find the columns of the
 * others, and opens a rectangle or widens the last one through `take_in`.
 */
#include "hosts/view/changed_parts.h"

#include <stdint.h>
#include <string.h>

#include "pc/pc.h"

namespace hosts {
namespace {

struct Span {
    int first;
    int last;
};

uint64_t word_at(const uint8_t* bytes, int at) {
    uint64_t word;
    memcpy(&word, bytes + at, sizeof word);
    return word;
}

// The first and last columns in which two rows differ; the rows are known to differ. Compared a
// word of 8 columns at a time, the bytes in memory order (the words are little-endian).
Span changed_span(const uint8_t* before, const uint8_t* after) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte is the low one");
    constexpr int WORD = 8;
    int first = 0;
    uint64_t differ = 0;
    // Needs no bound: the caller has found the rows unequal, so some word differs.
    while ((differ = word_at(before, first) ^ word_at(after, first)) == 0) {
        first += WORD;
    }
    first += __builtin_ctzll(differ) / 8;
    int last = pc::SCREEN_COLUMNS - WORD;
    while ((differ = word_at(before, last) ^ word_at(after, last)) == 0) {
        last -= WORD;
    }
    // Leading zero bits count the equal bytes at the word's right end. If only columns 100 and 203
    // differ, first is 96 + 4 and last is 200 + 7 - 4.
    last += WORD - 1 - __builtin_clzll(differ) / 8;
    return {first, last};
}

void take_in(Rect* part, int row, Span span) {
    int left = part->x < span.first ? part->x : span.first;
    int right = part->x + part->width > span.last + 1 ? part->x + part->width : span.last + 1;
    part->x = left;
    part->width = right - left;
    // Measured from the part's top, so that the last part, taking in later bands, also covers the
    // unchanged rows between.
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
