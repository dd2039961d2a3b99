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

// A run's first frame is drawn by the reference, which needs nothing but the lens tables: the
// fast paths' planning, which costs far more than such a frame, waits for the second frame, and a
// run that shows a single frame never pays for it.
void draw_first_frame(int16_t x, int16_t y) {
    lens_draw_reference(x, y);
    chosen_path = plan_then_draw;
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
