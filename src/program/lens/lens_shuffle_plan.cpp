// Plans the shuffle paths' data from the lens tables, once, as lens_shuffle.h describes it.
#include "program/lens/lens_shuffle.h"

#include "program/lens/lens_render.h"

#if LENS_X86_SIMD

#include "program/screen/screen.h"

namespace lens_shuffle {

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
alignas(32) uint16_t pair_light[MAX_PAIRS][2][LANES];
alignas(32) int16_t pair_sample_columns[MAX_PAIRS][2][LANES];
alignas(32) int16_t pair_sample_rows[MAX_PAIRS][2][LANES];
int32_t pair_count;
PairWindow pair_windows[MAX_WINDOWS];
int32_t pair_window_count;
PairGroup pair_groups[MAX_PAIRS];
int32_t pair_group_count;
int32_t lone_block;
uint16_t copies[MAX_COPIES];
int32_t copy_count;
alignas(32) uint8_t code_step[2 * LANES];

namespace {

// Pairs per group at most: few enough that the group's pairs, which lie close together, often
// all lie within their reach together and need no test each.
constexpr int32_t GROUP_PAIRS = 8;

// Blocks as they are found, row by row, before they are sorted.
ShuffleBlock found[MAX_BLOCKS];
Extent found_extent[MAX_BLOCKS];
uint8_t found_codes[MAX_BLOCKS][LANES];
uint8_t found_light[MAX_BLOCKS][LANES];
Extent block_extent[MAX_BLOCKS];   // as `blocks` are sorted
int16_t sorted_place[MAX_BLOCKS];  // where each found block went in `blocks`
int16_t found_place[MAX_BLOCKS];   // and back: which found block each of `blocks` is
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

// Covers the lanes with windows: with the lanes in order of their sample's row and column, a
// window starts at the first lane not yet covered and takes every following lane of its row
// within 16 columns of its start. That takes the fewest windows each row allows.
Cover cover(int32_t i, int32_t j) {
    const int16_t* columns = lens_map_x + LENS_SIZE * i + j;
    const int16_t* rows = lens_map_y + LENS_SIZE * i + j;
    // Sort keys: row, then column, then lane, each shifted clear of the ones below it (rows and
    // columns lie in -34..138).
    int32_t order[LANES];
    for (int32_t lane = 0; lane < LANES; ++lane) {
        int32_t key = (rows[lane] + 64) << 12 | (columns[lane] + 64) << 4 | lane;
        int32_t at = lane;
        while (at > 0 && order[at - 1] > key) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = key;
    }
    Cover c{};
    for (int32_t n = 0; n < LANES; ++n) {
        int32_t lane = order[n] & (LANES - 1);
        bool same_window = c.count > 0 && rows[lane] == c.row[c.count - 1] &&
                           columns[lane] - c.start[c.count - 1] < LANES;
        if (!same_window) {
            c.row[c.count] = rows[lane];
            c.start[c.count] = columns[lane];
            ++c.count;
        }
        c.codes[lane] =
            static_cast<uint8_t>((c.count - 1) << 4 | (columns[lane] - c.start[c.count - 1]));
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

// A cell's sort key in a run of cells: as cover orders its lanes, by sample row and column, with
// the cell's place in the run below them.
int32_t run_key(int32_t k, int32_t place) {
    return (lens_map_y[k] + 64) << 16 | (lens_map_x[k] + 64) << 8 | place;
}

// The windows cover takes for 16 lanes in the order of their keys.
int32_t windows_of_sorted(const int32_t* keys) {
    int32_t count = 0;
    int32_t row = 0;
    int32_t start = 0;
    for (int32_t n = 0; n < LANES; ++n) {
        int32_t key_row = keys[n] >> 16;
        int32_t key_column = (keys[n] >> 8) & 0xFF;
        if (count == 0 || key_row != row || key_column - start >= LANES) {
            row = key_row;
            start = key_column;
            ++count;
        }
    }
    return count;
}

void insert_key(int32_t* keys, int32_t count, int32_t key) {
    int32_t at = count;
    while (at > 0 && keys[at - 1] > key) {
        keys[at] = keys[at - 1];
        --at;
    }
    keys[at] = key;
}

void remove_key(int32_t* keys, int32_t count, int32_t key) {
    int32_t at = 0;
    while (keys[at] != key) {
        ++at;
    }
    for (; at + 1 < count; ++at) {
        keys[at] = keys[at + 1];
    }
}

// How many windows cover takes for the block at each place of a run of at least 16 cells: the
// lanes kept in cover's order from one place to the next, the cell that leaves the block taken
// out and the one that joins it put in, rather than all of them sorted again at every place.
void windows_along_run(int32_t i, int32_t j, int32_t count, int32_t* windows_at) {
    int32_t first = LENS_SIZE * i + j;
    int32_t keys[LANES];
    for (int32_t place = 0; place < LANES; ++place) {
        insert_key(keys, place, run_key(first + place, place));
    }
    windows_at[0] = windows_of_sorted(keys);
    for (int32_t s = 1; s + LANES <= count; ++s) {
        remove_key(keys, LANES, run_key(first + s - 1, s - 1));
        int32_t joining = s + LANES - 1;
        insert_key(keys, LANES - 1, run_key(first + joining, joining));
        windows_at[s] = windows_of_sorted(keys);
    }
}

// A block's own work (its test, its light, its stores) costs about as much as five windows.
constexpr int32_t BLOCK_COST = 5;
// The cost of covering cells that no cover ends at: more than any cover of a row costs.
constexpr int32_t NO_COVER = 1 << 20;

// Covers a run of at least 16 cells with blocks, which may overlap, placed so that they take the
// fewest windows: cost[e] is the least cost of covering the run's first e cells, by a cover whose
// last block ends at cell e and follows a cover of the first covered_before[e], which that block
// overlaps or meets. Of equal covers the one with the fewest cells before is taken.
bool add_blocks_of_run(int32_t i, int32_t j, int32_t count) {
    int32_t windows_at[LENS_SIZE];  // of the block at each place in the run
    int32_t cost[LENS_SIZE + 1];
    int32_t covered_before[LENS_SIZE + 1];
    windows_along_run(i, j, count, windows_at);
    cost[0] = 0;
    for (int32_t e = 1; e < LANES; ++e) {
        cost[e] = NO_COVER;  // no block ends here
    }
    for (int32_t end = LANES; end <= count; ++end) {
        int32_t best = end - LANES;
        for (int32_t e = best + 1; e < end; ++e) {
            best = cost[e] < cost[best] ? e : best;
        }
        cost[end] = cost[best] + windows_at[end - LANES] + BLOCK_COST;
        covered_before[end] = best;
    }
    int32_t places[LENS_SIZE];
    int32_t blocks_in_run = 0;
    for (int32_t e = count; e > 0; e = covered_before[e]) {
        places[blocks_in_run++] = e - LANES;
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
            found_place[sorted] = static_cast<int16_t>(b);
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
        int32_t b = found_place[sorted];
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
            pair_light[pair_count][lane / 8][8 * h + lane % 8] =
                static_cast<uint16_t>(2 * block_light[half[h]][lane]);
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

}  // namespace

bool plan() {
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
    copy_count = plan_copies(copies, LANES);
    return true;
}

}  // namespace lens_shuffle

bool lens_prepare_shuffles() {
    return lens_shuffle::plan();
}

#endif
