// The shuffle paths, for x86-64 CPUs with SSSE3 or AVX2, chosen at run time; they draw from the
// data that lens_shuffle.h describes.
//
// One unaligned load of a window and one byte shuffle move that window's samples into their
// lanes, and OR-ing the shuffled windows gathers all 16 samples of a block. Before window w the
// lanes' codes are lowered by 16 w, and an unsigned saturating addition of 0x70 turns them into
// the shuffle indices: a lane of window w keeps its column with the top bit clear, every other
// lane reaches 0x80 or more, which the shuffle turns into 0. The light is then applied in 16-bit
// lanes: the product of two bytes fits, a logical shift divides by 128, a saturating subtraction
// of 32 stops at 0 and the saturating pack to bytes stops at 255, which is the clamp.
//
// For a frame, one test per block tells whether all its samples lie on the picture and all its
// windows inside the picture buffer. The SSSE3 path draws a block that fails it, near the
// picture's edges, by testing each window: a window on a row off the picture gives 100 to its
// lanes, and one that crosses the left or right edge is loaded from inside the row with its
// lanes shifted to match, its lanes past the edge given 100.
//
// The AVX2 path runs a pair of blocks in the two halves of a 256-bit register, their windows
// loaded two by two; the block with fewer windows is padded with windows that serve no lane. A
// group of pairs that lies wholly on the picture skips the tests of its pairs, and each group
// runs a window loop unrolled for its number of windows. A pair near the edges loads its windows
// from where they lie, moved into the picture buffer where they would leave it, and gives 100 to
// every lane whose sample lies off the picture; only at the picture's top-left and bottom-right
// corners, where that move would shift samples that count, do its blocks test their windows.
#include "program/lens/lens_render.h"

#if LENS_X86_SIMD

#include <immintrin.h>

#include "program/lens/lens.h"
#include "program/lens/lens_cells.h"
#include "program/lens/lens_shuffle.h"
#include "program/screen/screen.h"

#define LENS_SSSE3 __attribute__((target("ssse3")))
#define LENS_SSSE3_INLINE __attribute__((target("ssse3"), always_inline)) inline
#define LENS_AVX2 __attribute__((target("avx2")))

using namespace lens_shuffle;

namespace {

constexpr uint8_t TO_INDEX = 0x70;
constexpr int32_t LAST_WINDOW_COLUMN = SCREEN_WIDTH - LANES;  // a window there ends the row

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
        _mm_and_si128(served, _mm_set1_epi8(static_cast<char>(LENS_SAMPLE_OFF_PICTURE)));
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
    const __m128i darkening = _mm_set1_epi16(LENS_DARKENING);
    __m128i light = _mm_load_si128(reinterpret_cast<const __m128i*>(light_bytes));
    __m128i low = _mm_mullo_epi16(_mm_unpacklo_epi8(samples, zero), _mm_unpacklo_epi8(light, zero));
    __m128i high =
        _mm_mullo_epi16(_mm_unpackhi_epi8(samples, zero), _mm_unpackhi_epi8(light, zero));
    low = _mm_subs_epu16(_mm_srli_epi16(low, LENS_LIGHT_SHIFT), darkening);
    high = _mm_subs_epu16(_mm_srli_epi16(high, LENS_LIGHT_SHIFT), darkening);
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

LENS_SSSE3 void copy_outside_cells(const Frame& frame) {
    const uint8_t* from = background + (frame.corner - screen);
    for (int32_t c = 0; c < copy_count; ++c) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(frame.corner + copies[c]),
                         load_bytes(from + copies[c]));
    }
}

// Unpacking the samples above a zero byte gives 256 times each, and the high half of its product
// with twice the light is (sample * light) >> 7 exactly. Unpacking and packing both work within
// each 128-bit half, so the lanes come back in order.
LENS_AVX2 inline __m256i light_up_pair(__m256i samples, const uint16_t (*light)[LANES]) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i darkening = _mm256_set1_epi16(LENS_DARKENING);
    __m256i low = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, samples),
                                     _mm256_load_si256(reinterpret_cast<const __m256i*>(light[0])));
    __m256i high =
        _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, samples),
                           _mm256_load_si256(reinterpret_cast<const __m256i*>(light[1])));
    return _mm256_packus_epi16(_mm256_subs_epu16(low, darkening),
                               _mm256_subs_epu16(high, darkening));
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
    samples = _mm256_blendv_epi8(_mm256_set1_epi8(static_cast<char>(LENS_SAMPLE_OFF_PICTURE)),
                                 samples, valid);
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

// Group drawers by their number of windows; a group with more windows than the table knows runs
// the loop that reads its count at run time.
using GroupDraw = void (*)(const PairGroup& group, const Frame& frame);
constexpr GroupDraw DRAW_GROUP_OF[] = {
    draw_group<0>,  draw_group<1>,  draw_group<2>,  draw_group<3>, draw_group<4>,
    draw_group<5>,  draw_group<6>,  draw_group<7>,  draw_group<8>, draw_group<9>,
    draw_group<10>, draw_group<11>, draw_group<12>,
};
constexpr int32_t KNOWN_WINDOW_COUNTS = sizeof DRAW_GROUP_OF / sizeof DRAW_GROUP_OF[0];

LENS_AVX2 void draw_pairs(const Frame& frame) {
    for (int32_t g = 0; g < pair_group_count; ++g) {
        const PairGroup& group = pair_groups[g];
        int32_t windows = group.window_count < KNOWN_WINDOW_COUNTS ? group.window_count : 0;
        DRAW_GROUP_OF[windows](group, frame);
    }
}

}  // namespace

bool lens_cpu_has_ssse3() {
    return __builtin_cpu_supports("ssse3");
}

bool lens_cpu_has_avx2() {
    return __builtin_cpu_supports("avx2");
}

LENS_SSSE3 void lens_draw_ssse3(int16_t x, int16_t y) {
    if (!lens_square_on_screen(x, y)) {
        lens_draw_reference(x, y);
        return;
    }
    const Frame frame = frame_at(x, y);
    copy_outside_cells(frame);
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
    copy_outside_cells(frame);
    draw_pairs(frame);
    if (lone_block >= 0) {
        draw_block(lone_block, frame);
    }
    draw_short_runs(frame);
}

#endif
