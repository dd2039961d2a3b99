// The shuffle paths' per-frame data: planned once from the lens tables (lens_shuffle_plan.cpp),
// read by the SSSE3 and AVX2 paths for every frame (lens_render_x86.cpp).
//
// A block is 16 consecutive inside cells of a lens row, one per byte lane. Its samples come from
// a few picture rows, and within each row from a few columns close together: they are covered by
// a handful of windows of 16 bytes, each in one picture row. Each lane's code byte holds the
// number of the window that serves it (high nibble) and its column in that window (low nibble).
//
// A run of at least 16 inside cells is covered by blocks, which may overlap, placed where they
// take the fewest windows; the cells that two blocks share get the same value from both. The two
// cells in runs shorter than that are drawn one by one. The cells outside the disc are
// repainted by copies of 16 bytes, a few per row, which may spill onto inside cells that the
// blocks overwrite afterwards.
//
// For the AVX2 path the blocks are paired, each with the block of the same rank in the next lens
// row, which samples nearly the same stretch of the picture; the pairs are laid out in groups of
// a few with the same number of windows.
#pragma once

#include <stdint.h>

#include "program/lens/lens.h"

namespace lens_shuffle {

constexpr int32_t LANES = 16;
constexpr int32_t MAX_BLOCKS = LENS_SIZE * (LENS_SIZE / LANES + 1);
constexpr int32_t MAX_WINDOWS = 4096;
constexpr int32_t MAX_PAIRS = MAX_BLOCKS / 2;
constexpr int32_t MAX_SHORT_RUNS = LENS_SIZE * 4;
constexpr int32_t MAX_COPIES = LENS_SIZE * 8;
constexpr uint8_t NO_LANE = 0x80;  // a shuffle index with its top bit set gives 0

// The square's corners for which a block, or a pair of blocks, is drawn straight from its
// windows: all its samples on the picture and all its windows inside the picture buffer. That
// holds for corner columns x_low..x_low + x_span and rows y_low..y_low + y_span, with the centre
// cell's sample at most at centre_limit in the picture.
struct Reach {
    int16_t x_low;
    uint16_t x_span;
    int16_t y_low;
    uint16_t y_span;
    int32_t centre_limit;
};

// What a reach is made from: the box of the samples relative to the square's corner, and the
// last byte the windows read relative to the centre cell's sample.
struct Extent {
    int16_t top;
    int16_t bottom;
    int16_t left;
    int16_t right;
    int32_t read_end;
};

// 16 bytes of one picture row. The place of its first byte, relative to the centre cell's
// sample and, for the tests at the edges, to the square's corner.
struct Window {
    int16_t offset;
    int16_t row;
    int16_t column;
};

struct ShuffleBlock {
    Reach reach;
    int16_t first_window;
    int16_t window_count;
    uint16_t out;  // lane 0's offset from the square's corner on the screen
    int16_t row;   // lane 0's cell
    int16_t column;
};

struct ShortRun {
    int16_t row;
    int16_t column;
    int16_t count;
};

struct BlockPair {
    Reach reach;  // of both blocks together
    Extent extent;
    int16_t first_window;
    int16_t window_count;
    uint16_t out_low;  // where the low and the high half go, as ShuffleBlock::out
    uint16_t out_high;
    int16_t low;  // the two blocks
    int16_t high;
};

// The two windows that a pair loads together, as Window::offset.
struct PairWindow {
    int16_t low;
    int16_t high;
};

// Pairs with the same number of windows, next to each other.
struct PairGroup {
    Reach reach;  // of all its pairs together
    Extent extent;
    int16_t first_pair;
    int16_t end_pair;
    int16_t window_count;
};

// Blocks in order of their number of windows, so that the window loops run alike.
extern ShuffleBlock blocks[MAX_BLOCKS];
alignas(16) extern uint8_t block_codes[MAX_BLOCKS][LANES];
alignas(16) extern uint8_t block_light[MAX_BLOCKS][LANES];
extern int32_t block_count;
extern Window windows[MAX_WINDOWS];
extern int32_t window_count;
extern ShortRun short_runs[MAX_SHORT_RUNS];
extern int32_t short_run_count;

extern BlockPair pairs[MAX_PAIRS];
alignas(32) extern uint8_t pair_codes[MAX_PAIRS][2 * LANES];
// Twice each lane's light factor, as 16-bit numbers in the order that unpacking the samples gives
// them: lanes 0..7 of both blocks, then lanes 8..15 of both.
alignas(32) extern uint16_t pair_light[MAX_PAIRS][2][LANES];
// Each lane's sample column and row relative to the square's corner, in the same order.
alignas(32) extern int16_t pair_sample_columns[MAX_PAIRS][2][LANES];
alignas(32) extern int16_t pair_sample_rows[MAX_PAIRS][2][LANES];
extern int32_t pair_count;
extern PairWindow pair_windows[MAX_WINDOWS];
extern int32_t pair_window_count;
extern PairGroup pair_groups[MAX_PAIRS];
extern int32_t pair_group_count;
extern int32_t lone_block;  // the block in no pair, or -1

// The stores of 16 bytes that repaint the outside cells of the square from the background, as
// offsets from its corner. (Stores of 32 bytes, which cross cache lines more often, come out
// slower.)
extern uint16_t copies[MAX_COPIES];
extern int32_t copy_count;

// 16 in every byte, the step from one window's codes to the next. Read from memory rather than
// known to the compiler, which would otherwise fold the steps of an unrolled window loop into a
// constant per window and build each of them anew.
alignas(32) extern uint8_t code_step[2 * LANES];

// Plans all of the above from the lens tables; false if they do not fit the layout.
bool plan();

}  // namespace lens_shuffle
