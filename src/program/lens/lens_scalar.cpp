// The portable fast path.
//
// A frame is drawn in two strokes: the whole square is copied from `background` row by row, then
// the inside cells, which form short runs along the lens rows, are overwritten block by block. A
// block holds up to 16 consecutive cells of a run and knows the box its samples come from; when
// that box lies on the picture, which one test per block settles for the frame, the block reads
// its samples straight through per-cell offsets, with no test per cell. Only blocks close to the
// picture's edges test each sample. The light and the clamp come out of one lookup, in a table
// of every light factor against every sample.
#include "program/lens/lens.h"
#include "program/lens/lens_cells.h"
#include "program/lens/lens_render.h"
#include "program/screen/screen.h"

namespace {

constexpr int32_t BLOCK_CELLS = 16;
constexpr int32_t MAX_BLOCKS = LENS_SIZE * 8;

struct CellBlock {
    int16_t row;
    int16_t column;  // of the block's first cell
    int16_t count;
    int16_t first_cell;  // its place in `cells`
    // The box of the block's samples, relative to the square's corner.
    int16_t top;
    int16_t bottom;
    int16_t left;
    int16_t right;
};

constexpr int32_t LIT_SAMPLES_BYTES = 256 * 256;

CellData cells[LENS_CELLS];
// For every light factor in use and every sample, the lit, darkened and clamped output: a cell
// then costs a lookup where it cost a multiplication, a shift and a lookup, which an interpreting
// emulator of an old PC counts as much as any other instruction.
uint8_t lit_samples[LIT_SAMPLES_BYTES];
int32_t inside_cell_count;
CellBlock blocks[MAX_BLOCKS];
int32_t block_count;

bool inside(int32_t k) {
    return lens_map_x[k] != LENS_OUTSIDE && lens_map_y[k] != LENS_OUTSIDE;
}

int16_t smaller(int16_t a, int16_t b) {
    return a < b ? a : b;
}

int16_t larger(int16_t a, int16_t b) {
    return a > b ? a : b;
}

void add_cell(CellBlock* block, int32_t k) {
    int16_t column = lens_map_x[k];
    int16_t row = lens_map_y[k];
    cells[inside_cell_count] =
        CellData{static_cast<int16_t>((row - LENS_CENTRE) * SCREEN_WIDTH + column - LENS_CENTRE),
                 static_cast<uint16_t>(lens_light[k] << LIT_ROW_SHIFT)};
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
inline void draw_cells_direct(const uint8_t* centre, const CellData* data, uint8_t* out,
                              int32_t count) {
    for (int32_t c = 0; c < count; ++c) {
        out[c] = lit_samples[data[c].lit_row + centre[data[c].source]];
    }
}

// The rows of lit_samples for the light factors that the cells use.
void build_lit_samples() {
    bool used[256] = {};
    for (int32_t c = 0; c < inside_cell_count; ++c) {
        used[cells[c].lit_row >> LIT_ROW_SHIFT] = true;
    }
    for (int32_t light = 0; light < 256; ++light) {
        if (!used[light]) {
            continue;
        }
        for (int32_t sample = 0; sample < 256; ++sample) {
            lit_samples[light << LIT_ROW_SHIFT | sample] =
                lens_lit_level[(sample * light) >> LENS_LIGHT_SHIFT];
        }
    }
}

void draw_block_direct(const CellBlock& block, const uint8_t* centre, uint8_t* out) {
    const CellData* data = cells + block.first_cell;
    if (block.count == BLOCK_CELLS) {
        draw_cells_direct(centre, data, out, BLOCK_CELLS);
    } else {
        draw_cells_direct(centre, data, out, block.count);
    }
}

}  // namespace

bool lens_prepare_scalar() {
    if (!build_blocks()) {
        return false;
    }
    build_lit_samples();
    return true;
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

int32_t lens_inside_cells() {
    return inside_cell_count;
}

const CellData* lens_cell_data() {
    return cells;
}
