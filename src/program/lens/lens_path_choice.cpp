#include "program/lens/lens_render.h"

#include "program/lens/lens.h"
#include "program/lens/lens_cells.h"

namespace {

constexpr int32_t MAX_PATHS = 4;

LensRenderPath paths[MAX_PATHS];
int32_t path_count;
bool paths_planned;
LensDrawFunction chosen_path = lens_draw_reference;

void plan_paths() {
    path_count = 0;
    paths[path_count++] = LensRenderPath{"reference", lens_draw_reference};
    if (lens_prepare_scalar()) {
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
    paths_planned = true;
    chosen_path = paths[path_count - 1].draw;
}

void plan_then_draw(int16_t x, int16_t y) {
    plan_paths();
    chosen_path(x, y);
}

// A run's first frame is drawn from the lens tables alone: the fast paths' planning, which costs
// far more than such a frame, waits for the second frame, and a run that shows a single frame
// never pays for it. The disc's cells form one run a lens row, found as the row is drawn.
void draw_first_frame(int16_t x, int16_t y) {
    chosen_path = plan_then_draw;
    if (!lens_square_on_screen(x, y)) {
        lens_draw_reference(x, y);
        return;
    }
    lens_copy_background_square(x, y);
    for (int32_t i = 0; i < LENS_SIZE; ++i) {
        const int16_t* row = lens_map_x + LENS_SIZE * i;
        int32_t j = 0;
        while (j < LENS_SIZE && row[j] == LENS_OUTSIDE) {
            ++j;
        }
        int32_t end = j;
        while (end < LENS_SIZE && row[end] != LENS_OUTSIDE) {
            ++end;
        }
        lens_draw_cells_checked(x, y, i, j, end - j);
    }
}

}  // namespace

void lens_draw(int16_t x, int16_t y) {
    chosen_path(x, y);
}

void lens_prepare_renderer() {
    lens_build_lit_levels();
    paths_planned = false;
    chosen_path = draw_first_frame;
}

int32_t lens_render_paths(const LensRenderPath** all) {
    if (!paths_planned) {
        plan_paths();
    }
    *all = paths;
    return path_count;
}
