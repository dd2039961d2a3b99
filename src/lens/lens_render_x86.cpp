// The shuffle path, for x86-64 CPUs with SSSE3, chosen at run time.
//
// A block is 16 consecutive inside cells of a lens row, one per byte lane. Its samples come from
// a few picture rows, and within each row from a few columns close together: they are covered by
// a handful of windows of 16 bytes, each in one picture row. One unaligned load of a window and
// one byte shuffle move that window's samples into their lanes (the other lanes become 0), and
// OR-ing the shuffled windows gathers all 16 samples. The light is then applied in 16-bit lanes:
// the product of two bytes fits, a logical shift divides by 128, a saturating subtraction of 32
// stops at 0 and the saturating pack to bytes stops at 255, which is the clamp.
//
// A run of at least 16 cells is covered by blocks at 16-cell steps, the last one moved back to
// end with the run; the cells that two blocks share get the same value from both. Shorter runs,
// and blocks whose samples or windows reach past the picture for a position, take the checked
// scalar helper.
#include "lens/lens_render.h"

#if LENS_X86_SIMD

#include <tmmintrin.h>

#include "display/display.h"
#include "driver/driver.h"
#include "lens/lens.h"

namespace {

constexpr int32_t LANES = 16;
constexpr int32_t REACH = 34;  // as the sample offsets of the scalar path
constexpr int32_t MAX_BLOCKS = LENS_SIZE * (LENS_SIZE / LANES + 1);
constexpr int32_t MAX_WINDOWS = 4096;
constexpr int32_t MAX_SHORT_RUNS = LENS_SIZE * 4;
constexpr uint8_t NO_LANE = 0x80;  // a shuffle index with its top bit set gives 0

struct ShuffleBlock {
    int16_t row;
    int16_t column;  // of lane 0
    int32_t first_window;
    int32_t window_count;
    // The box of the samples, relative to the square's corner.
    int16_t top;
    int16_t bottom;
    int16_t left;
    int16_t right;
    // The last byte any of its windows reads, as an offset from the frame's base.
    int32_t read_end;
};

struct ShortRun {
    int16_t row;
    int16_t column;
    int16_t count;
};

ShuffleBlock blocks[MAX_BLOCKS];
alignas(16) uint8_t block_light[MAX_BLOCKS][LANES];
int32_t block_count;
alignas(16) uint8_t window_lanes[MAX_WINDOWS][LANES];
uint16_t window_source[MAX_WINDOWS];  // offset from the frame's base, as cell sources are
int32_t window_count;
ShortRun short_runs[MAX_SHORT_RUNS];
int32_t short_run_count;

bool inside(int32_t k) {
    return lens_map_x[k] != LENS_OUTSIDE && lens_map_y[k] != LENS_OUTSIDE;
}

// Covers the lanes whose samples lie in one picture row with windows, leftmost sample first: a
// window takes every remaining lane of that row within 16 columns of its start.
bool add_windows_for_row(ShuffleBlock* block, const int32_t* k, bool* taken, int16_t row) {
    for (;;) {
        int16_t start = 0;
        bool any = false;
        for (int32_t lane = 0; lane < LANES; ++lane) {
            if (!taken[lane] && lens_map_y[k[lane]] == row &&
                (!any || lens_map_x[k[lane]] < start)) {
                start = lens_map_x[k[lane]];
                any = true;
            }
        }
        if (!any) {
            return true;
        }
        if (window_count == MAX_WINDOWS) {
            return false;
        }
        uint8_t* lanes = window_lanes[window_count];
        for (int32_t lane = 0; lane < LANES; ++lane) {
            int32_t column = lens_map_x[k[lane]] - start;
            bool here = !taken[lane] && lens_map_y[k[lane]] == row && column < LANES;
            lanes[lane] = here ? static_cast<uint8_t>(column) : NO_LANE;
            taken[lane] = taken[lane] || here;
        }
        int32_t source = (row + REACH) * SCREEN_WIDTH + start + REACH;
        window_source[window_count] = static_cast<uint16_t>(source);
        if (source + LANES - 1 > block->read_end) {
            block->read_end = source + LANES - 1;
        }
        ++window_count;
        ++block->window_count;
    }
}

bool add_block(int32_t i, int32_t j) {
    if (block_count == MAX_BLOCKS) {
        return false;
    }
    ShuffleBlock* block = &blocks[block_count];
    int32_t k[LANES];
    bool taken[LANES];
    for (int32_t lane = 0; lane < LANES; ++lane) {
        k[lane] = LENS_SIZE * i + j + lane;
        taken[lane] = false;
        block_light[block_count][lane] = static_cast<uint8_t>(lens_light[k[lane]]);
    }
    *block = ShuffleBlock{
        static_cast<int16_t>(i), static_cast<int16_t>(j), window_count,     0, lens_map_y[k[0]],
        lens_map_y[k[0]],        lens_map_x[k[0]],        lens_map_x[k[0]], 0};
    for (int32_t lane = 0; lane < LANES; ++lane) {
        int16_t row = lens_map_y[k[lane]];
        int16_t column = lens_map_x[k[lane]];
        block->top = row < block->top ? row : block->top;
        block->bottom = row > block->bottom ? row : block->bottom;
        block->left = column < block->left ? column : block->left;
        block->right = column > block->right ? column : block->right;
        if (!taken[lane] && !add_windows_for_row(block, k, taken, row)) {
            return false;
        }
    }
    ++block_count;
    return true;
}

bool add_run(int32_t i, int32_t j, int32_t count) {
    if (count < LANES) {
        if (short_run_count == MAX_SHORT_RUNS) {
            return false;
        }
        short_runs[short_run_count++] =
            ShortRun{static_cast<int16_t>(i), static_cast<int16_t>(j), static_cast<int16_t>(count)};
        return true;
    }
    for (int32_t start = 0; start < count; start += LANES) {
        int32_t first = start + LANES <= count ? start : count - LANES;
        if (!add_block(i, j + first)) {
            return false;
        }
    }
    return true;
}

bool block_on_picture(const ShuffleBlock& block, int32_t x, int32_t y, int32_t base) {
    return x + block.left >= 0 && x + block.right < SCREEN_WIDTH && y + block.top >= 0 &&
           y + block.bottom < SCREEN_HEIGHT && base + block.read_end < SCREEN_BYTES;
}

}  // namespace

bool lens_cpu_has_ssse3() {
    return __builtin_cpu_supports("ssse3");
}

bool lens_prepare_ssse3() {
    block_count = 0;
    window_count = 0;
    short_run_count = 0;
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

__attribute__((target("ssse3"))) void lens_draw_ssse3(int16_t x, int16_t y) {
    if (!lens_square_on_screen(x, y)) {
        lens_draw_reference(x, y);
        return;
    }
    lens_copy_background_square(x, y);
    const int32_t base = (y - REACH) * SCREEN_WIDTH + x - REACH;
    const __m128i zero = _mm_setzero_si128();
    const __m128i darkening = _mm_set1_epi16(32);
    for (int32_t b = 0; b < block_count; ++b) {
        const ShuffleBlock& block = blocks[b];
        if (!block_on_picture(block, x, y, base)) {
            lens_draw_cells_checked(x, y, block.row, block.column, LANES);
            continue;
        }
        __m128i samples = zero;
        const int32_t end = block.first_window + block.window_count;
        for (int32_t w = block.first_window; w < end; ++w) {
            const uint8_t* window = source_picture + base + window_source[w];
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window));
            __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(window_lanes[w]));
            samples = _mm_or_si128(samples, _mm_shuffle_epi8(bytes, lanes));
        }
        __m128i light = _mm_load_si128(reinterpret_cast<const __m128i*>(block_light[b]));
        __m128i low =
            _mm_mullo_epi16(_mm_unpacklo_epi8(samples, zero), _mm_unpacklo_epi8(light, zero));
        __m128i high =
            _mm_mullo_epi16(_mm_unpackhi_epi8(samples, zero), _mm_unpackhi_epi8(light, zero));
        low = _mm_subs_epu16(_mm_srli_epi16(low, 7), darkening);
        high = _mm_subs_epu16(_mm_srli_epi16(high, 7), darkening);
        uint8_t* out = screen + row_offset[y + block.row] + x + block.column;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
    }
    for (int32_t r = 0; r < short_run_count; ++r) {
        lens_draw_cells_checked(x, y, short_runs[r].row, short_runs[r].column, short_runs[r].count);
    }
}

#endif
