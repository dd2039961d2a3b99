// The lens: a glass sphere of radius 50 pixels over the picture, lit from the upper left.
//
//   lens_build_tables();   // once: refraction and light of every cell, with floating point
//   lens_draw(x, y);       // per frame: integers only
//
// The lens square is LENS_SIZE x LENS_SIZE cells, cell (i, j) at row i, column j, its centre at
// (LENS_CENTRE, LENS_CENTRE); a cell is inside the disc when dx^2 + dy^2 <= 2500. Each table below
// is row-major, cell (i, j) at index LENS_SIZE * i + j.
#pragma once

#include <stdint.h>

#include "program/screen/screen.h"

enum : int16_t {
    LENS_SIZE = 105,
    LENS_CENTRE = 52,
    LENS_OUTSIDE = 0x4000,  // marks a cell outside the disc in both maps
};
enum : int32_t { LENS_CELLS = LENS_SIZE * LENS_SIZE };

// row_offset[y] = SCREEN_WIDTH * y: where screen row y starts in any buffer of the screen's layout.
extern int32_t row_offset[SCREEN_HEIGHT];
// The column and row, counted from the square's top-left corner, from which an inside cell takes
// its pixel (-34..138), or LENS_OUTSIDE. lens_map_y is the transpose of lens_map_x.
extern int16_t lens_map_x[LENS_CELLS];
extern int16_t lens_map_y[LENS_CELLS];
// The signed square of each inside cell's lighting term; only the table build reads it.
extern double lens_shade[LENS_CELLS];
// The brightness factor of each cell, 1..255, 128 being 1; 128 outside the disc.
extern int16_t lens_light[LENS_CELLS];

// Fills row_offset and the lens tables, and paints the light preview near the middle of `screen`.
// It also readies the renderer, which derives what it reads per frame from the tables when the
// second frame is drawn.
void lens_build_tables();

// Repaints the lens square whose top-left corner is at screen column x, row y: inside cells from a
// displaced, lit sample of `source_picture`, outside cells from `background`. Cells that fall off
// the screen are not drawn. It runs the fastest way of drawing that this machine offers; they all
// draw the same pixels.
void lens_draw(int16_t x, int16_t y);
