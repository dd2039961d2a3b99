// The choice of the path that lens_draw runs: the fastest that this build and this CPU offer.
#include "program/lens/lens_render.h"

#include "program/lens/lens.h"
#include "program/lens/lens_cells.h"

namespace {

constexpr int32_t MAX_PATHS = 4;

LensRenderPath paths[MAX_PATHS];
int32_t path_count;
LensDrawFunction chosen_path = lens_draw_reference;

}  // namespace

void lens_draw(int16_t x, int16_t y) {
    chosen_path(x, y);
}

void lens_prepare_renderer() {
    lens_build_lit_levels();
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
    chosen_path = paths[path_count - 1].draw;
}

int32_t lens_render_paths(const LensRenderPath** all) {
    *all = paths;
    return path_count;
}
