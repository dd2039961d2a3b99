// The portable fast path.
//
// A frame is drawn in two strokes: the whole square is copied from `background` row by row, then
// the inside cells, which form short runs along the lens rows, are overwritten block by block. A
// block holds up to 16 consecutive cells of a run and knows the box its samples come from; when
// that box lies on the picture, which one test per block settles for the frame, the block reads
// its samples straight through per-cell offsets, with no test per cell. Only blocks close to the
// picture's edges test each sample. The light and the clamp come out of one table lookup.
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
        out[c] = lens_lit_level[product >> LENS_LIGHT_SHIFT];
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

bool lens_prepare_scalar() {
    return build_blocks();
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

const int16_t* lens_cell_sources() {
    return cell_source;
}

const uint8_t* lens_cell_lights() {
    return cell_light;
}
