// The lens renderer's paths, for the program's own dispatch, the tests and the benchmarks. The
// program itself only calls lens_draw (lens/lens.h), which runs the fastest path this machine
// offers.
//
//   lens_build_tables();                    // the first frame is then drawn by the reference
//   const LensRenderPath* paths;
//   int32_t n = lens_render_paths(&paths);  // the reference first, the one lens_draw uses last
//   paths[n - 1].draw(x, y);
//
// Every path draws the same pixels as the straightforward reference loop, at every position. A
// fast path draws a square that lies wholly on the screen from its own data and hands any other
// position to the reference, which clips it.
#pragma once

#include <stdint.h>

// The shuffle paths exist on x86-64 with GCC or Clang; LENS_NO_SIMD leaves them out, so that a
// build here runs as one for a machine without them.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(LENS_NO_SIMD)
#define LENS_X86_SIMD 1
#else
#define LENS_X86_SIMD 0
#endif

using LensDrawFunction = void (*)(int16_t x, int16_t y);

struct LensRenderPath {
    const char* name;
    LensDrawFunction draw;
};

// The per-cell loop exactly as the lens is defined, cell by cell, with every cell off the screen
// left out. The truth the other paths are held to.
void lens_draw_reference(int16_t x, int16_t y);
// Plain portable C++: the path on machines without SIMD.
void lens_draw_scalar(int16_t x, int16_t y);
// Derives the scalar path's data from the lens tables; false if they do not fit its layout.
bool lens_prepare_scalar();
#if LENS_X86_SIMD
// 16 cells at a time, their samples gathered by byte shuffles. Only on a CPU that has SSSE3.
void lens_draw_ssse3(int16_t x, int16_t y);
// The same two blocks at a time, in 256-bit registers. Only on a CPU that has AVX2.
void lens_draw_avx2(int16_t x, int16_t y);
bool lens_cpu_has_ssse3();
bool lens_cpu_has_avx2();
// Derives the shuffle paths' data from the lens tables; false if they do not fit its layout.
bool lens_prepare_shuffles();
#endif

// Readies lens_draw once the tables are complete (lens_build_tables calls it): the first frame is
// drawn by the reference, and the second derives every path's per-frame data from the tables and
// picks the path lens_draw uses from then on.
void lens_prepare_renderer();
// The paths this build offers on this CPU, their data derived now if no frame has done it yet.
// Valid once lens_prepare_renderer has run.
int32_t lens_render_paths(const LensRenderPath** paths);

// The compact per-cell data of the scalar path: for the k-th inside cell in row-major order, the
// offset of its sample from the centre cell's own sample in the picture, and its light factor
// shifted up by LIT_ROW_SHIFT. lens_inside_cells() of them.
enum : int32_t { LIT_ROW_SHIFT = 8 };
struct CellData {
    int16_t source;
    uint16_t lit_row;
};
int32_t lens_inside_cells();
const CellData* lens_cell_data();
