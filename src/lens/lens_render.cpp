// The portable fast path, and the choice of the path that lens_draw runs.
//
// A frame is drawn in two strokes: the whole square is copied from `background` row by row, then
// the inside cells, which form short runs along the lens rows, are overwritten block by block. A
// block holds up to 16 consecutive cells of a run and knows the box its samples come from; when
// that box lies on the picture, which one test per block settles for the frame, the block reads
// its samples straight through per-cell offsets, with no test per cell. Only blocks close to the
// picture's edges test each sample. The light and the clamp come out of one table lookup.
#include "lens/lens_render.h"

#include <string.h>

#include "display/display.h"
#include "driver/driver.h"
#include "lens/lens.h"

namespace {

constexpr uint8_t SAMPLE_OFF_PICTURE = 100;
constexpr int32_t LIGHT_SHIFT = 7;  // factor 128 is 1
constexpr int32_t DARKENING = 32;
constexpr int32_t LIT_LEVELS = (255 * 255 >> LIGHT_SHIFT) + 1;
constexpr int32_t BLOCK_CELLS = 16;
constexpr int32_t MAX_BLOCKS = LENS_SIZE * 8;
constexpr int32_t MAX_PATHS = 4;
// The largest corner column and row that keep the whole square on the screen.
constexpr int32_t LAST_X = SCREEN_WIDTH - int32_t{LENS_SIZE};
constexpr int32_t LAST_Y = SCREEN_HEIGHT - int32_t{LENS_SIZE};

struct CellBlock {
    int16_t row;
    int16_t column;  // of the block's first cell
    int16_t count;
    int16_t first_cell;  // its place in cell_source and cell_light
    // The box of the block's samples, relative to the square's corner.
    int16_t top;
    int16_t bottom;
    int16_t left;
    int16_t right;
};

int16_t cell_source[LENS_CELLS];
uint8_t cell_light[LENS_CELLS];
int32_t inside_cell_count;
CellBlock blocks[MAX_BLOCKS];
int32_t block_count;
// (sample * light) >> 7, darkened by 32 and clamped to 0..255.
uint8_t lit_level[LIT_LEVELS];

LensRenderPath paths[MAX_PATHS];
int32_t path_count;
LensDrawFunction chosen_path = lens_draw_reference;

bool inside(int32_t k) {
    return lens_map_x[k] != LENS_OUTSIDE && lens_map_y[k] != LENS_OUTSIDE;
}

int16_t smaller(int16_t a, int16_t b) {
    return a < b ? a : b;
}

int16_t larger(int16_t a, int16_t b) {
    return a > b ? a : b;
}

void build_lit_levels() {
    for (int32_t v = 0; v < LIT_LEVELS; ++v) {
        int32_t n = v - DARKENING;
        lit_level[v] = static_cast<uint8_t>(n > 255 ? 255 : n < 0 ? 0 : n);
    }
}

void add_cell(CellBlock* block, int32_t k) {
    int16_t column = lens_map_x[k];
    int16_t row = lens_map_y[k];
    cell_source[inside_cell_count] =
        static_cast<int16_t>((row - LENS_CENTRE) * SCREEN_WIDTH + column - LENS_CENTRE);
    cell_light[inside_cell_count] = static_cast<uint8_t>(lens_light[k]);
    ++inside_cell_count;
    if (block->count == 0) {
        block->top = block->bottom = row;
        block->left = block->right = column;
    }
    block->top = smaller(block->top, row);
    block->bottom = larger(block->bottom, row);
    block->left = smaller(block->left, column);
    block->right = larger(block->right, column);
    ++block->count;
}

// Cuts every run of inside cells into blocks, in row-major order, and lays out the cells' data in
// the same order. The disc makes one run per row, 7 blocks at most; false if the tables held
// more than 8 blocks a row.
bool build_blocks() {
    inside_cell_count = 0;
    block_count = 0;
    for (int32_t i = 0; i < LENS_SIZE; ++i) {
        for (int32_t j = 0; j < LENS_SIZE; ++j) {
            int32_t k = LENS_SIZE * i + j;
            if (!inside(k)) {
                continue;
            }
            CellBlock* block = &blocks[block_count];
            bool continues = block_count > 0 && block[-1].row == i &&
                             block[-1].column + block[-1].count == j &&
                             block[-1].count < BLOCK_CELLS;
            if (continues) {
                --block;
            } else if (block_count == MAX_BLOCKS) {
                return false;
            } else {
                *block = CellBlock{static_cast<int16_t>(i),
                                   static_cast<int16_t>(j),
                                   0,
                                   static_cast<int16_t>(inside_cell_count),
                                   0,
                                   0,
                                   0,
                                   0};
                ++block_count;
            }
            add_cell(block, k);
        }
    }
    return true;
}

bool samples_on_picture(const CellBlock& block, int32_t x, int32_t y) {
    return x + block.left >= 0 && x + block.right < SCREEN_WIDTH && y + block.top >= 0 &&
           y + block.bottom < SCREEN_HEIGHT;
}

// `centre` is where the centre cell's sample lies in the picture; every sample of the cells lies
// on the picture. Called with a constant count for whole blocks, so that the loop unrolls.
inline void draw_cells_direct(const uint8_t* centre, const int16_t* source, const uint8_t* light,
                              uint8_t* out, int32_t count) {
    for (int32_t c = 0; c < count; ++c) {
        uint32_t product = static_cast<uint32_t>(centre[source[c]]) * light[c];
        out[c] = lit_level[product >> LIGHT_SHIFT];
    }
}

void draw_block_direct(const CellBlock& block, const uint8_t* centre, uint8_t* out) {
    const int16_t* source = cell_source + block.first_cell;
    const uint8_t* light = cell_light + block.first_cell;
    if (block.count == BLOCK_CELLS) {
        draw_cells_direct(centre, source, light, out, BLOCK_CELLS);
    } else {
        draw_cells_direct(centre, source, light, out, block.count);
    }
}

}  // namespace

bool lens_square_on_screen(int16_t x, int16_t y) {
    return x >= 0 && x <= LAST_X && y >= 0 && y <= LAST_Y;
}

void lens_copy_background_square(int16_t x, int16_t y) {
    for (int32_t i = 0; i < LENS_SIZE; ++i) {
        int32_t p = row_offset[y + i] + x;
        memcpy(screen + p, background + p, LENS_SIZE);
    }
}

void lens_draw_cells_checked(int16_t x, int16_t y, int32_t i, int32_t j, int32_t count) {
    uint8_t* out = screen + row_offset[y + i] + x + j;
    int32_t k = LENS_SIZE * i + j;
    for (int32_t c = 0; c < count; ++c) {
        int32_t sx = x + lens_map_x[k + c];
        int32_t sy = y + lens_map_y[k + c];
        bool on_picture = sx >= 0 && sx < SCREEN_WIDTH && sy >= 0 && sy < SCREEN_HEIGHT;
        int32_t sample = on_picture ? source_picture[row_offset[sy] + sx] : SAMPLE_OFF_PICTURE;
        out[c] = lit_level[(sample * lens_light[k + c]) >> LIGHT_SHIFT];
    }
}

void lens_draw_scalar(int16_t x, int16_t y) {
    if (!lens_square_on_screen(x, y)) {
        lens_draw_reference(x, y);
        return;
    }
    lens_copy_background_square(x, y);
    const uint8_t* centre = source_picture + row_offset[y + LENS_CENTRE] + x + LENS_CENTRE;
    uint8_t* corner = screen + row_offset[y] + x;
    for (int32_t b = 0; b < block_count; ++b) {
        const CellBlock& block = blocks[b];
        if (samples_on_picture(block, x, y)) {
            draw_block_direct(block, centre, corner + SCREEN_WIDTH * block.row + block.column);
        } else {
            lens_draw_cells_checked(x, y, block.row, block.column, block.count);
        }
    }
}

void lens_draw(int16_t x, int16_t y) {
    chosen_path(x, y);
}

void lens_prepare_renderer() {
    build_lit_levels();
    path_count = 0;
    paths[path_count++] = LensRenderPath{"reference", lens_draw_reference};
    if (build_blocks()) {
        paths[path_count++] = LensRenderPath{"scalar", lens_draw_scalar};
    }
#if LENS_X86_SIMD
    if (lens_cpu_has_ssse3() && lens_prepare_shuffles()) {
        paths[path_count++] = LensRenderPath{"ssse3", lens_draw_ssse3};
        if (lens_cpu_has_avx2()) {
            paths[path_count++] = LensRenderPath{"avx2", lens_draw_avx2};
        }
    }
#endif
    chosen_path = paths[path_count - 1].draw;
}

int32_t lens_render_paths(const LensRenderPath** all) {
    *all = paths;
    return path_count;
}

int32_t lens_inside_cells() {
    return inside_cell_count;
}

const int16_t* lens_cell_sources() {
    return cell_source;
}

const uint8_t* lens_cell_lights() {
    return cell_light;
}
