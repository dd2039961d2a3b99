// The shuffle paths, for x86-64 CPUs with SSSE3 or AVX2, chosen at run time.
//
// A block is 16 consecutive inside cells of a lens row, one per byte lane. Its samples come from
// a few picture rows, and within each row from a few columns close together: they are covered by
// a handful of windows of 16 bytes, each in one picture row. One unaligned load of a window and
// one byte shuffle move that window's samples into their lanes (the other lanes become 0), and
// OR-ing the shuffled windows gathers all 16 samples. The light is then applied in 16-bit lanes:
// the product of two bytes fits, a logical shift divides by 128, a saturating subtraction of 32
// stops at 0 and the saturating pack to bytes stops at 255, which is the clamp.
//
// Each lane's code byte holds the number of the window that serves it (high nibble) and its
// column in that window (low nibble). Before window w the codes are lowered by 16 w, and an
// unsigned saturating addition of 0x70 turns them into the shuffle indices: a lane of window w
// keeps its column with the top bit clear, every other lane reaches 0x80 or more, which the
// shuffle turns into 0. So a block carries 16 code bytes, not 16 index bytes per window.
//
// A run of at least 16 cells is covered by blocks at 16-cell steps, the last one moved back to
// end with the run; the cells that two blocks share get the same value from both. The two cells
// in runs shorter than that take the checked scalar helper. The cells outside the disc are
// repainted from the background first, by a few wide copies per row that may spill onto inside
// cells, which the blocks overwrite.
//
// For a frame, one test per block tells whether all its samples lie on the picture and all its
// windows inside the picture buffer. Blocks that fail it, near the picture's edges, test each
// window instead: a window on a row off the picture gives 100 to its lanes, and one that crosses
// the left or right edge is loaded from inside the row with its lanes shifted to match, its lanes
// past the edge given 100.
//
// The AVX2 path runs two blocks at once in the two halves of a 256-bit register, their windows
// loaded two by two; the block with fewer windows is padded with windows that serve no lane. A
// block is paired with the block of the same rank in the next lens row, which samples nearly the
// same stretch of the picture, so that near the edges the two mostly pass the test together. The
// pairs are grouped by their number of windows, and each group runs a loop unrolled for it.
#include "lens/lens_render.h"

#if LENS_X86_SIMD

#include <immintrin.h>

#include "display/display.h"
#include "driver/driver.h"
#include "lens/lens.h"

#define LENS_SSSE3 __attribute__((target("ssse3")))
#define LENS_SSSE3_INLINE __attribute__((target("ssse3"), always_inline)) inline
#define LENS_AVX2 __attribute__((target("avx2")))

namespace {

constexpr int32_t LANES = 16;
constexpr int32_t MAX_BLOCKS = LENS_SIZE * (LENS_SIZE / LANES + 1);
constexpr int32_t MAX_WINDOWS = 4096;
constexpr int32_t MAX_PAIRS = MAX_BLOCKS / 2;
constexpr int32_t MAX_SHORT_RUNS = LENS_SIZE * 4;
constexpr int32_t MAX_COPIES = LENS_SIZE * 8;
constexpr uint8_t NO_LANE = 0x80;  // a shuffle index with its top bit set gives 0
constexpr uint8_t TO_INDEX = 0x70;
constexpr uint8_t SAMPLE_OFF_PICTURE = 100;
constexpr int32_t LAST_WINDOW_COLUMN = SCREEN_WIDTH - LANES;  // a window there ends the row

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

// Pairs per group at most: few enough that the group's pairs, which lie close together, often
// all lie within their reach together and need no test each.
constexpr int32_t GROUP_PAIRS = 8;

// Blocks in order of their number of windows, so that the window loops run alike.
ShuffleBlock blocks[MAX_BLOCKS];
alignas(16) uint8_t block_codes[MAX_BLOCKS][LANES];
alignas(16) uint8_t block_light[MAX_BLOCKS][LANES];
int32_t block_count;
Window windows[MAX_WINDOWS];
int32_t window_count;
ShortRun short_runs[MAX_SHORT_RUNS];
int32_t short_run_count;

BlockPair pairs[MAX_PAIRS];
alignas(32) uint8_t pair_codes[MAX_PAIRS][2 * LANES];
alignas(32) uint8_t pair_light[MAX_PAIRS][2 * LANES];
// Each lane's sample column and row relative to the square's corner, as 16-bit numbers in the
// order the light's product takes them: lanes 0..7 of both blocks, then lanes 8..15 of both.
alignas(32) int16_t pair_sample_columns[MAX_PAIRS][2][LANES];
alignas(32) int16_t pair_sample_rows[MAX_PAIRS][2][LANES];
int32_t pair_count;
PairWindow pair_windows[MAX_WINDOWS];
int32_t pair_window_count;
PairGroup pair_groups[MAX_PAIRS];
int32_t pair_group_count;
int32_t lone_block;  // the block in no pair, or -1

// The stores of 16 bytes that repaint the outside cells of the square from the background, as
// offsets from its corner. (Stores of 32 bytes, which cross cache lines more often, come out
// slower.)
uint16_t copies_16[MAX_COPIES];
int32_t copy_16_count;

// 16 in every byte, the step from one window's codes to the next. Read from memory rather than
// known to the compiler, which would otherwise fold the steps of an unrolled window loop into a
// constant per window and build each of them anew.
alignas(32) uint8_t code_step[2 * LANES];

// Blocks as they are found, row by row, before they are sorted.
ShuffleBlock found[MAX_BLOCKS];
Extent found_extent[MAX_BLOCKS];
uint8_t found_codes[MAX_BLOCKS][LANES];
uint8_t found_light[MAX_BLOCKS][LANES];
Extent block_extent[MAX_BLOCKS];   // as `blocks` are sorted
int16_t sorted_place[MAX_BLOCKS];  // where each found block went in `blocks`
int16_t partner[MAX_BLOCKS];       // the found block each found block is paired with, or -1

bool inside(int32_t k) {
    return lens_map_x[k] != LENS_OUTSIDE && lens_map_y[k] != LENS_OUTSIDE;
}

int32_t larger(int32_t a, int32_t b) {
    return a > b ? a : b;
}

Reach reach_of(const Extent& e) {
    int32_t x_low = -e.left;
    int32_t x_high = SCREEN_WIDTH - 1 - e.right;
    int32_t y_low = -e.top;
    int32_t y_high = SCREEN_HEIGHT - 1 - e.bottom;
    return Reach{static_cast<int16_t>(x_low), static_cast<uint16_t>(x_high - x_low),
                 static_cast<int16_t>(y_low), static_cast<uint16_t>(y_high - y_low),
                 SCREEN_BYTES - 1 - e.read_end};
}

Extent joined(const Extent& a, const Extent& b) {
    return Extent{a.top < b.top ? a.top : b.top, a.bottom > b.bottom ? a.bottom : b.bottom,
                  a.left < b.left ? a.left : b.left, a.right > b.right ? a.right : b.right,
                  a.read_end > b.read_end ? a.read_end : b.read_end};
}

// The windows of the block whose lane 0 is cell (i, j), and each lane's code.
struct Cover {
    int32_t count;
    int16_t row[LANES];  // of each window, relative to the square's corner
    int16_t start[LANES];
    uint8_t codes[LANES];
};

// Covers the lanes with windows, one picture row after another and, within a row, leftmost
// sample first: a window takes every remaining lane of its row within 16 columns of its start.
// That takes the fewest windows a row allows, and at most one per lane.
Cover cover(int32_t i, int32_t j) {
    Cover c{};
    const int16_t* columns = lens_map_x + LENS_SIZE * i + j;
    const int16_t* rows = lens_map_y + LENS_SIZE * i + j;
    bool taken[LANES] = {};
    for (int32_t first = 0; first < LANES; ++first) {
        while (!taken[first]) {
            int16_t row = rows[first];
            int16_t start = columns[first];
            for (int32_t lane = 0; lane < LANES; ++lane) {
                if (!taken[lane] && rows[lane] == row && columns[lane] < start) {
                    start = columns[lane];
                }
            }
            for (int32_t lane = 0; lane < LANES; ++lane) {
                int32_t column = columns[lane] - start;
                if (!taken[lane] && rows[lane] == row && column < LANES) {
                    c.codes[lane] = static_cast<uint8_t>(c.count << 4 | column);
                    taken[lane] = true;
                }
            }
            c.row[c.count] = row;
            c.start[c.count] = start;
            ++c.count;
        }
    }
    return c;
}

bool add_block(int32_t i, int32_t j) {
    Cover c = cover(i, j);
    if (block_count == MAX_BLOCKS || window_count + c.count > MAX_WINDOWS) {
        return false;
    }
    found[block_count] = ShuffleBlock{Reach{},
                                      static_cast<int16_t>(window_count),
                                      static_cast<int16_t>(c.count),
                                      static_cast<uint16_t>(SCREEN_WIDTH * i + j),
                                      static_cast<int16_t>(i),
                                      static_cast<int16_t>(j)};
    int32_t k = LENS_SIZE * i + j;
    Extent extent{lens_map_y[k], lens_map_y[k], lens_map_x[k], lens_map_x[k], -SCREEN_BYTES};
    for (int32_t lane = 0; lane < LANES; ++lane) {
        int16_t row = lens_map_y[k + lane];
        int16_t column = lens_map_x[k + lane];
        extent = joined(extent, Extent{row, row, column, column, extent.read_end});
        found_codes[block_count][lane] = c.codes[lane];
        found_light[block_count][lane] = static_cast<uint8_t>(lens_light[k + lane]);
    }
    for (int32_t w = 0; w < c.count; ++w) {
        int32_t offset = (c.row[w] - LENS_CENTRE) * SCREEN_WIDTH + c.start[w] - LENS_CENTRE;
        windows[window_count++] = Window{static_cast<int16_t>(offset), c.row[w], c.start[w]};
        extent.read_end = larger(extent.read_end, offset + LANES - 1);
    }
    found_extent[block_count] = extent;
    found[block_count].reach = reach_of(extent);
    ++block_count;
    return true;
}

// A block's own work (its test, its light, its stores) costs about as much as five windows.
constexpr int32_t BLOCK_COST = 5;

// Covers a run of at least 16 cells with blocks, which may overlap, placed so that they take the
// fewest windows: cost[e] is the least cost of covering the run's first e cells, by a cover
// whose last block starts at last_block[e] and follows a cover of the first covered_before[e].
bool add_blocks_of_run(int32_t i, int32_t j, int32_t count) {
    int32_t windows_at[LENS_SIZE];  // of the block at each place in the run
    int32_t cost[LENS_SIZE + 1];
    int32_t last_block[LENS_SIZE + 1];
    int32_t covered_before[LENS_SIZE + 1];
    for (int32_t s = 0; s + LANES <= count; ++s) {
        windows_at[s] = cover(i, j + s).count;
    }
    for (int32_t e = 0; e <= count; ++e) {
        cost[e] = e == 0 ? 0 : -1;
    }
    for (int32_t e = 0; e < count; ++e) {
        if (cost[e] < 0) {
            continue;
        }
        // The next block starts within the cells covered so far or right after them.
        for (int32_t s = e >= LANES - 1 ? e - (LANES - 1) : 0; s <= e && s + LANES <= count; ++s) {
            int32_t end = s + LANES;
            int32_t c = cost[e] + windows_at[s] + BLOCK_COST;
            if (cost[end] < 0 || c < cost[end]) {
                cost[end] = c;
                last_block[end] = s;
                covered_before[end] = e;
            }
        }
    }
    int32_t places[LENS_SIZE];
    int32_t blocks_in_run = 0;
    for (int32_t e = count; e > 0; e = covered_before[e]) {
        places[blocks_in_run++] = last_block[e];
    }
    for (int32_t n = blocks_in_run - 1; n >= 0; --n) {
        if (!add_block(i, j + places[n])) {
            return false;
        }
    }
    return true;
}

bool add_run(int32_t i, int32_t j, int32_t count) {
    if (count >= LANES) {
        return add_blocks_of_run(i, j, count);
    }
    if (short_run_count == MAX_SHORT_RUNS) {
        return false;
    }
    short_runs[short_run_count++] =
        ShortRun{static_cast<int16_t>(i), static_cast<int16_t>(j), static_cast<int16_t>(count)};
    return true;
}

bool find_blocks() {
    for (int32_t i = 0; i < LENS_SIZE; ++i) {
        int32_t j = 0;
        while (j < LENS_SIZE) {
            int32_t end = j;
            while (end < LENS_SIZE && inside(LENS_SIZE * i + end)) {
                ++end;
            }
            if (end > j && !add_run(i, j, end - j)) {
                return false;
            }
            j = end + 1;
        }
    }
    return true;
}

void sort_blocks_by_window_count() {
    int32_t sorted = 0;
    for (int32_t count = 0; count <= LANES; ++count) {
        for (int32_t b = 0; b < block_count; ++b) {
            if (found[b].window_count != count) {
                continue;
            }
            sorted_place[b] = static_cast<int16_t>(sorted);
            blocks[sorted] = found[b];
            block_extent[sorted] = found_extent[b];
            for (int32_t lane = 0; lane < LANES; ++lane) {
                block_codes[sorted][lane] = found_codes[b][lane];
                block_light[sorted][lane] = found_light[b][lane];
            }
            ++sorted;
        }
    }
}

// Pairs each block with the block of the same rank in the next lens row; blocks left over are
// paired in the sorted order, and a last odd one stays alone.
void choose_partners() {
    for (int32_t b = 0; b < block_count; ++b) {
        partner[b] = -1;
    }
    int32_t rank = 0;
    for (int32_t b = 0; b < block_count; ++b) {
        rank = b > 0 && found[b - 1].row == found[b].row ? rank + 1 : 0;
        if (partner[b] >= 0) {
            continue;
        }
        int32_t next_row = b + 1;
        while (next_row < block_count && found[next_row].row == found[b].row) {
            ++next_row;
        }
        int32_t other = next_row + rank;
        bool same_rank = other < block_count && found[other].row == found[b].row + 1 &&
                         (other == next_row || found[other - 1].row == found[other].row);
        if (same_rank && partner[other] < 0) {
            partner[b] = static_cast<int16_t>(other);
            partner[other] = static_cast<int16_t>(b);
        }
    }
    int32_t waiting = -1;
    for (int32_t sorted = 0; sorted < block_count; ++sorted) {
        int32_t b = 0;
        while (sorted_place[b] != sorted) {
            ++b;
        }
        if (partner[b] >= 0) {
            continue;
        }
        if (waiting >= 0) {
            partner[b] = static_cast<int16_t>(waiting);
            partner[waiting] = static_cast<int16_t>(b);
            waiting = -1;
        } else {
            waiting = b;
        }
    }
    lone_block = waiting >= 0 ? sorted_place[waiting] : -1;
}

void add_pair(int32_t low, int32_t high, int16_t count) {
    const int32_t half[2] = {low, high};
    Extent extent = joined(block_extent[low], block_extent[high]);
    pairs[pair_count] = BlockPair{reach_of(extent),
                                  extent,
                                  static_cast<int16_t>(pair_window_count),
                                  count,
                                  blocks[low].out,
                                  blocks[high].out,
                                  static_cast<int16_t>(low),
                                  static_cast<int16_t>(high)};
    for (int32_t h = 0; h < 2; ++h) {
        const ShuffleBlock& block = blocks[half[h]];
        for (int32_t lane = 0; lane < LANES; ++lane) {
            pair_codes[pair_count][LANES * h + lane] = block_codes[half[h]][lane];
            pair_light[pair_count][LANES * h + lane] = block_light[half[h]][lane];
            int32_t k = LENS_SIZE * block.row + block.column + lane;
            pair_sample_columns[pair_count][lane / 8][8 * h + lane % 8] = lens_map_x[k];
            pair_sample_rows[pair_count][lane / 8][8 * h + lane % 8] = lens_map_y[k];
        }
    }
    for (int32_t w = 0; w < count; ++w) {
        // A padding window reads what the block's first window reads, and serves no lane.
        const ShuffleBlock& a = blocks[low];
        const ShuffleBlock& b = blocks[high];
        pair_windows[pair_window_count++] =
            PairWindow{windows[a.first_window + (w < a.window_count ? w : 0)].offset,
                       windows[b.first_window + (w < b.window_count ? w : 0)].offset};
    }
    PairGroup* group = pair_group_count > 0 ? &pair_groups[pair_group_count - 1] : nullptr;
    if (!group || group->window_count != count ||
        group->end_pair - group->first_pair == GROUP_PAIRS) {
        group = &pair_groups[pair_group_count++];
        *group = PairGroup{Reach{}, extent, static_cast<int16_t>(pair_count),
                           static_cast<int16_t>(pair_count), count};
    }
    group->extent = joined(group->extent, extent);
    group->reach = reach_of(group->extent);
    ++pair_count;
    group->end_pair = static_cast<int16_t>(pair_count);
}

// Lays the pairs out in order of their number of windows, in groups of equal numbers.
bool pair_blocks() {
    choose_partners();
    for (int32_t count = 0; count <= LANES; ++count) {
        for (int32_t b = 0; b < block_count; ++b) {
            int32_t other = partner[b];
            if (other < b) {
                continue;
            }
            int32_t low = sorted_place[b];
            int32_t high = sorted_place[other];
            if (larger(blocks[low].window_count, blocks[high].window_count) != count) {
                continue;
            }
            if (pair_window_count + count > MAX_WINDOWS) {
                return false;
            }
            add_pair(low, high, static_cast<int16_t>(count));
        }
    }
    return true;
}

// Covers the outside cells of every row, leftmost first, with stores of `width` bytes that stay
// within the square.
int32_t plan_copies(uint16_t* copies, int32_t width) {
    int32_t count = 0;
    for (int32_t i = 0; i < LENS_SIZE; ++i) {
        int32_t covered = 0;  // the cells before this column are covered
        for (int32_t j = 0; j < LENS_SIZE; ++j) {
            if (j < covered || inside(LENS_SIZE * i + j)) {
                continue;
            }
            int32_t start = j < LENS_SIZE - width ? j : LENS_SIZE - width;
            copies[count++] = static_cast<uint16_t>(SCREEN_WIDTH * i + start);
            covered = start + width;
        }
    }
    return count;
}

// Where a frame at (x, y) lies in the buffers.
struct Frame {
    int16_t x;
    int16_t y;
    int32_t centre_at;      // the centre cell's sample, in the picture
    const uint8_t* centre;  // the same, as a pointer
    uint8_t* corner;        // the square's corner on the screen
};

Frame frame_at(int16_t x, int16_t y) {
    int32_t centre_at = row_offset[y + LENS_CENTRE] + x + LENS_CENTRE;
    return Frame{x, y, centre_at, source_picture + centre_at, screen + row_offset[y] + x};
}

bool within(const Reach& reach, const Frame& frame) {
    return static_cast<uint32_t>(frame.x - reach.x_low) <= reach.x_span &&
           static_cast<uint32_t>(frame.y - reach.y_low) <= reach.y_span &&
           frame.centre_at <= reach.centre_limit;
}

int32_t clamped(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : value > high ? high : value;
}

LENS_SSSE3_INLINE __m128i load_bytes(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

LENS_SSSE3_INLINE __m128i gather_on_picture(int32_t b, const uint8_t* centre) {
    const __m128i to_index = _mm_set1_epi8(static_cast<char>(TO_INDEX));
    const __m128i next = _mm_load_si128(reinterpret_cast<const __m128i*>(code_step));
    const ShuffleBlock& block = blocks[b];
    const Window* window = windows + block.first_window;
    __m128i codes = _mm_load_si128(reinterpret_cast<const __m128i*>(block_codes[b]));
    __m128i samples = _mm_setzero_si128();
    for (int32_t w = 0; w < block.window_count; ++w) {
        __m128i index = _mm_adds_epu8(codes, to_index);
        samples =
            _mm_or_si128(samples, _mm_shuffle_epi8(load_bytes(centre + window[w].offset), index));
        codes = _mm_sub_epi8(codes, next);
    }
    return samples;
}

// One window of a block near the picture's edges; `codes` are the block's codes lowered for
// this window.
LENS_SSSE3_INLINE __m128i gather_window_checked(const Window& window, __m128i codes,
                                                const Frame& frame) {
    const __m128i index = _mm_adds_epu8(codes, _mm_set1_epi8(static_cast<char>(TO_INDEX)));
    const __m128i served = _mm_cmpgt_epi8(index, _mm_set1_epi8(-1));
    const __m128i off_picture =
        _mm_and_si128(served, _mm_set1_epi8(static_cast<char>(SAMPLE_OFF_PICTURE)));
    int32_t row = frame.y + window.row;
    int32_t column = frame.x + window.column;
    if (row < 0 || row >= SCREEN_HEIGHT) {
        return off_picture;
    }
    const uint8_t* picture_row = source_picture + row_offset[row];
    if (column >= 0 && column <= LAST_WINDOW_COLUMN) {
        return _mm_shuffle_epi8(load_bytes(picture_row + column), index);
    }
    // The window crosses the left or the right edge: load the row's first or last 16 bytes and
    // move each lane's column by as much; a lane whose column leaves 0..15 lies off the picture.
    // The square is on the screen, so the move is within -34..49.
    int32_t start = column < 0 ? 0 : LAST_WINDOW_COLUMN;
    __m128i shifted = _mm_add_epi8(codes, _mm_set1_epi8(static_cast<char>(column - start)));
    __m128i in_row = _mm_and_si128(_mm_cmpgt_epi8(shifted, _mm_set1_epi8(-1)),
                                   _mm_cmpgt_epi8(_mm_set1_epi8(LANES), shifted));
    __m128i valid = _mm_and_si128(served, in_row);
    __m128i moved =
        _mm_or_si128(_mm_and_si128(valid, shifted),
                     _mm_andnot_si128(valid, _mm_set1_epi8(static_cast<char>(NO_LANE))));
    return _mm_or_si128(_mm_shuffle_epi8(load_bytes(picture_row + start), moved),
                        _mm_andnot_si128(valid, off_picture));
}

LENS_SSSE3_INLINE __m128i gather_checked(int32_t b, const Frame& frame) {
    const ShuffleBlock& block = blocks[b];
    const Window* window = windows + block.first_window;
    __m128i codes = _mm_load_si128(reinterpret_cast<const __m128i*>(block_codes[b]));
    __m128i samples = _mm_setzero_si128();
    for (int32_t w = 0; w < block.window_count; ++w) {
        samples = _mm_or_si128(samples, gather_window_checked(window[w], codes, frame));
        codes = _mm_sub_epi8(codes, _mm_load_si128(reinterpret_cast<const __m128i*>(code_step)));
    }
    return samples;
}

LENS_SSSE3_INLINE __m128i light_up(__m128i samples, const uint8_t* light_bytes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i darkening = _mm_set1_epi16(32);
    __m128i light = _mm_load_si128(reinterpret_cast<const __m128i*>(light_bytes));
    __m128i low = _mm_mullo_epi16(_mm_unpacklo_epi8(samples, zero), _mm_unpacklo_epi8(light, zero));
    __m128i high =
        _mm_mullo_epi16(_mm_unpackhi_epi8(samples, zero), _mm_unpackhi_epi8(light, zero));
    low = _mm_subs_epu16(_mm_srli_epi16(low, 7), darkening);
    high = _mm_subs_epu16(_mm_srli_epi16(high, 7), darkening);
    return _mm_packus_epi16(low, high);
}

LENS_SSSE3_INLINE void draw_block(int32_t b, const Frame& frame) {
    __m128i samples = within(blocks[b].reach, frame) ? gather_on_picture(b, frame.centre)
                                                     : gather_checked(b, frame);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frame.corner + blocks[b].out),
                     light_up(samples, block_light[b]));
}

void draw_short_runs(const Frame& frame) {
    for (int32_t r = 0; r < short_run_count; ++r) {
        lens_draw_cells_checked(frame.x, frame.y, short_runs[r].row, short_runs[r].column,
                                short_runs[r].count);
    }
}

LENS_SSSE3 void copy_outside_cells_16(const Frame& frame) {
    const uint8_t* from = background + (frame.corner - screen);
    for (int32_t c = 0; c < copy_16_count; ++c) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(frame.corner + copies_16[c]),
                         load_bytes(from + copies_16[c]));
    }
}

LENS_AVX2 inline __m256i light_up_pair(__m256i samples, const uint8_t* light_bytes) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i darkening = _mm256_set1_epi16(32);
    __m256i light = _mm256_load_si256(reinterpret_cast<const __m256i*>(light_bytes));
    // Unpacking and packing both work within each 128-bit half, so the lanes come back in order.
    __m256i low =
        _mm256_mullo_epi16(_mm256_unpacklo_epi8(samples, zero), _mm256_unpacklo_epi8(light, zero));
    __m256i high =
        _mm256_mullo_epi16(_mm256_unpackhi_epi8(samples, zero), _mm256_unpackhi_epi8(light, zero));
    low = _mm256_subs_epu16(_mm256_srli_epi16(low, 7), darkening);
    high = _mm256_subs_epu16(_mm256_srli_epi16(high, 7), darkening);
    return _mm256_packus_epi16(low, high);
}

// Whether some window of the pair that lies on a picture row would read past the start or the
// end of the picture buffer: only at the picture's top-left and bottom-right corners.
bool reads_past_buffer(const Extent& extent, const Frame& frame) {
    bool at_start = frame.y + extent.top <= 0 && frame.x + extent.left < 0;
    bool at_end = frame.y + extent.bottom >= SCREEN_HEIGHT - 1 &&
                  frame.x + extent.right + LANES - 1 >= SCREEN_WIDTH;
    return at_start || at_end;
}

// Lanes whose sample lies on the picture, as 16-bit masks.
LENS_AVX2 inline __m256i on_picture(const int16_t* columns, const int16_t* rows,
                                    const Frame& frame) {
    const __m256i last_column = _mm256_set1_epi16(SCREEN_WIDTH - 1);
    const __m256i last_row = _mm256_set1_epi16(SCREEN_HEIGHT - 1);
    // Below 0 becomes above 32767 unsigned, so one unsigned bound tests both ends.
    __m256i column = _mm256_add_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(columns)),
                                      _mm256_set1_epi16(frame.x));
    __m256i row = _mm256_add_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(rows)),
                                   _mm256_set1_epi16(frame.y));
    __m256i column_in = _mm256_cmpeq_epi16(_mm256_min_epu16(column, last_column), column);
    __m256i row_in = _mm256_cmpeq_epi16(_mm256_min_epu16(row, last_row), row);
    return _mm256_and_si256(column_in, row_in);
}

// A pair near the picture's edges: every window is loaded from where it lies, moved into the
// picture buffer if it lies off it, and every lane whose sample lies off the picture gets 100
// afterwards. A window moved that way lies on a row off the picture, so all its lanes get 100;
// one that stays on a picture row reads its row, or the row before or after it for the columns
// off the picture, whose lanes get 100 too.
__attribute__((noinline)) LENS_AVX2 void draw_pair_masked(int32_t p, const Frame& frame) {
    const BlockPair& pair = pairs[p];
    const __m256i to_index = _mm256_set1_epi8(static_cast<char>(TO_INDEX));
    const __m256i next = _mm256_load_si256(reinterpret_cast<const __m256i*>(code_step));
    const PairWindow* window = pair_windows + pair.first_window;
    __m256i codes = _mm256_load_si256(reinterpret_cast<const __m256i*>(pair_codes[p]));
    __m256i samples = _mm256_setzero_si256();
    for (int32_t w = 0; w < pair.window_count; ++w) {
        int32_t low = clamped(frame.centre_at + window[w].low, 0, SCREEN_BYTES - LANES);
        int32_t high = clamped(frame.centre_at + window[w].high, 0, SCREEN_BYTES - LANES);
        __m256i bytes =
            _mm256_inserti128_si256(_mm256_castsi128_si256(load_bytes(source_picture + low)),
                                    load_bytes(source_picture + high), 1);
        samples =
            _mm256_or_si256(samples, _mm256_shuffle_epi8(bytes, _mm256_adds_epu8(codes, to_index)));
        codes = _mm256_sub_epi8(codes, next);
    }
    __m256i valid =
        _mm256_packs_epi16(on_picture(pair_sample_columns[p][0], pair_sample_rows[p][0], frame),
                           on_picture(pair_sample_columns[p][1], pair_sample_rows[p][1], frame));
    samples =
        _mm256_blendv_epi8(_mm256_set1_epi8(static_cast<char>(SAMPLE_OFF_PICTURE)), samples, valid);
    __m256i lit = light_up_pair(samples, pair_light[p]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frame.corner + pair.out_low),
                     _mm256_castsi256_si128(lit));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frame.corner + pair.out_high),
                     _mm256_extracti128_si256(lit, 1));
}

// Kept out of line, so that the loops over pairs keep their registers.
__attribute__((noinline)) LENS_AVX2 void draw_blocks_of_pair(const BlockPair& pair, Frame frame) {
    draw_block(pair.low, frame);
    draw_block(pair.high, frame);
}

// The pairs of one group; WINDOWS is their number of windows when it is known at compile time,
// so that the window loop unrolls, and 0 when it is not.
// TESTED: whether the group as a whole may reach off the picture, so that each pair is tested.
template <int WINDOWS, bool TESTED>
LENS_AVX2 void draw_pair_group(const PairGroup& group, Frame frame) {
    const __m256i to_index = _mm256_set1_epi8(static_cast<char>(TO_INDEX));
    const __m256i next = _mm256_load_si256(reinterpret_cast<const __m256i*>(code_step));
    const int32_t count = WINDOWS > 0 ? WINDOWS : group.window_count;
    const uint8_t* const centre = frame.centre;
    uint8_t* const corner = frame.corner;
    const int32_t end = group.end_pair;
    // The pairs of a group have their windows one after the other.
    const PairWindow* window = pair_windows + pairs[group.first_pair].first_window;
    for (int32_t p = group.first_pair; p < end; ++p, window += count) {
        const BlockPair& pair = pairs[p];
        if (TESTED && !within(pair.reach, frame)) {
            if (reads_past_buffer(pair.extent, frame)) {
                draw_blocks_of_pair(pair, frame);
            } else {
                draw_pair_masked(p, frame);
            }
            continue;
        }
        __m256i codes = _mm256_load_si256(reinterpret_cast<const __m256i*>(pair_codes[p]));
        __m256i samples = _mm256_setzero_si256();
        for (int32_t w = 0; w < count; ++w) {
            __m128i low = load_bytes(centre + window[w].low);
            __m128i high = load_bytes(centre + window[w].high);
            __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
            __m256i index = _mm256_adds_epu8(codes, to_index);
            samples = _mm256_or_si256(samples, _mm256_shuffle_epi8(bytes, index));
            codes = _mm256_sub_epi8(codes, next);
        }
        __m256i lit = light_up_pair(samples, pair_light[p]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(corner + pair.out_low),
                         _mm256_castsi256_si128(lit));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(corner + pair.out_high),
                         _mm256_extracti128_si256(lit, 1));
    }
}

template <int WINDOWS>
LENS_AVX2 inline void draw_group(const PairGroup& group, const Frame& frame) {
    if (within(group.reach, frame)) {
        draw_pair_group<WINDOWS, false>(group, frame);
    } else {
        draw_pair_group<WINDOWS, true>(group, frame);
    }
}

LENS_AVX2 void draw_pairs(const Frame& frame) {
    for (int32_t g = 0; g < pair_group_count; ++g) {
        const PairGroup& group = pair_groups[g];
        switch (group.window_count) {
            case 1:
                draw_group<1>(group, frame);
                break;
            case 2:
                draw_group<2>(group, frame);
                break;
            case 3:
                draw_group<3>(group, frame);
                break;
            case 4:
                draw_group<4>(group, frame);
                break;
            case 5:
                draw_group<5>(group, frame);
                break;
            case 6:
                draw_group<6>(group, frame);
                break;
            case 7:
                draw_group<7>(group, frame);
                break;
            case 8:
                draw_group<8>(group, frame);
                break;
            case 9:
                draw_group<9>(group, frame);
                break;
            case 10:
                draw_group<10>(group, frame);
                break;
            case 11:
                draw_group<11>(group, frame);
                break;
            case 12:
                draw_group<12>(group, frame);
                break;
            default:
                draw_group<0>(group, frame);
                break;
        }
    }
}

}  // namespace

bool lens_cpu_has_ssse3() {
    return __builtin_cpu_supports("ssse3");
}

bool lens_cpu_has_avx2() {
    return __builtin_cpu_supports("avx2");
}

bool lens_prepare_shuffles() {
    block_count = 0;
    window_count = 0;
    short_run_count = 0;
    pair_count = 0;
    pair_window_count = 0;
    pair_group_count = 0;
    if (!find_blocks()) {
        block_count = 0;
        return false;
    }
    sort_blocks_by_window_count();
    if (!pair_blocks()) {
        block_count = 0;
        return false;
    }
    for (uint8_t& step : code_step) {
        step = 16;
    }
    copy_16_count = plan_copies(copies_16, 16);
    return true;
}

LENS_SSSE3 void lens_draw_ssse3(int16_t x, int16_t y) {
    if (!lens_square_on_screen(x, y)) {
        lens_draw_reference(x, y);
        return;
    }
    const Frame frame = frame_at(x, y);
    copy_outside_cells_16(frame);
    for (int32_t b = 0; b < block_count; ++b) {
        draw_block(b, frame);
    }
    draw_short_runs(frame);
}

LENS_AVX2 void lens_draw_avx2(int16_t x, int16_t y) {
    if (!lens_square_on_screen(x, y)) {
        lens_draw_reference(x, y);
        return;
    }
    const Frame frame = frame_at(x, y);
    copy_outside_cells_16(frame);
    draw_pairs(frame);
    if (lone_block >= 0) {
        draw_block(lone_block, frame);
    }
    draw_short_runs(frame);
}

#endif
