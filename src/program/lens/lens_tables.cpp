#include <math.h>

#include "program/lens/lens.h"
#include "program/lens/lens_render.h"
#include "program/screen/screen.h"

int32_t row_offset[SCREEN_HEIGHT];
int16_t lens_map_x[LENS_CELLS];
int16_t lens_map_y[LENS_CELLS];
// Raw signed shade, written only for cells inside the disc.
double lens_shade[LENS_CELLS];
int16_t lens_light[LENS_CELLS];

namespace {

constexpr int32_t DISC_LIMIT = 2500;  // radius 50, squared
// Must stay above DISC_LIMIT: at the rim the root is then still taken of 1750.
constexpr double REFRACTION_BASE = 4250.0;
constexpr double REFRACTION_SCALE = 72.5;
constexpr double LIGHT_X = -32.0;
constexpr double LIGHT_Y = -32.0;
constexpr double LIGHT_Z_SQUARED = 452.0;  // (-32, -32, sqrt 452) has length 50
constexpr int32_t PREVIEW_ROW = 49;
constexpr int32_t PREVIEW_COLUMN = 109;

int32_t cell(int32_t i, int32_t j) {
    return LENS_SIZE * i + j;
}

void build_row_offsets() {
    for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        row_offset[y] = SCREEN_WIDTH * y;
    }
}

// Refraction and the lighting term of every cell. The maps are written transposed as they go:
// r2 is the same for (i, j) and (j, i), so lens_map_y of a cell is the displaced row. A row's
// square roots and quotients are taken first for all its cells, outside ones included (their
// values are dropped), in a loop without branches: none of them waits on a test of the one
// before, and the processor overlaps them.
void build_maps_and_shade() {
    const double light_z = sqrt(LIGHT_Z_SQUARED);
    for (int32_t i = 0; i < LENS_SIZE; ++i) {
        int32_t dy = i - LENS_CENTRE;
        double displacement[LENS_SIZE];
        double term[LENS_SIZE];
        for (int32_t j = 0; j < LENS_SIZE; ++j) {
            int32_t dx = j - LENS_CENTRE;
            // Clamped at the rim, so that no root of a cell outside the disc takes a negative
            // number; an inside cell's is its own.
            int32_t r2 = dx * dx + dy * dy;
            r2 = r2 < DISC_LIMIT ? r2 : DISC_LIMIT;
            double height = sqrt(static_cast<double>(DISC_LIMIT - r2));
            displacement[j] = dx * REFRACTION_SCALE / sqrt(REFRACTION_BASE - r2);
            term[j] = light_z * height + LIGHT_X * dx + LIGHT_Y * dy;
        }
        for (int32_t j = 0; j < LENS_SIZE; ++j) {
            int32_t dx = j - LENS_CENTRE;
            if (dx * dx + dy * dy > DISC_LIMIT) {
                lens_map_x[cell(i, j)] = LENS_OUTSIDE;
                lens_map_y[cell(j, i)] = LENS_OUTSIDE;
                continue;
            }
            int16_t m = static_cast<int16_t>(static_cast<int32_t>(displacement[j]) + LENS_CENTRE);
            lens_map_x[cell(i, j)] = m;
            lens_map_y[cell(j, i)] = m;
            double s = term[j];
            lens_shade[cell(i, j)] = s >= 0 ? s * s : -(s * s);
        }
    }
}

// The light factors, and the preview that shows them as palette indices.
void build_light_and_preview() {
    double minimum = 0;
    double maximum = 0;
    for (int32_t k = 0; k < LENS_CELLS; ++k) {
        if (lens_map_x[k] == LENS_OUTSIDE) {
            continue;
        }
        if (lens_shade[k] < minimum) {
            minimum = lens_shade[k];
        }
        if (lens_shade[k] > maximum) {
            maximum = lens_shade[k];
        }
    }
    double range = maximum - minimum;
    for (int32_t i = 0; i < LENS_SIZE; ++i) {
        for (int32_t j = 0; j < LENS_SIZE; ++j) {
            bool inside = lens_map_x[cell(i, j)] != LENS_OUTSIDE;
            double t = inside ? (lens_shade[cell(i, j)] - minimum) / range * 256 - 128 : 0;
            int32_t v = static_cast<int32_t>(t);
            // The darkest cell reaches -128 and the brightest 128; clamping both keeps the preview
            // within 0..254 and the light within 1..255, so each fits a byte.
            if (v < -127) {
                v = -127;
            }
            if (v > 127) {
                v = 127;
            }
            if (inside) {
                screen[row_offset[PREVIEW_ROW + i] + PREVIEW_COLUMN + j] =
                    static_cast<uint8_t>(v + 127);
            }
            // Outside cells have v = 0 and get 128.
            lens_light[cell(i, j)] = static_cast<int16_t>(v + 128);
        }
    }
}

}  // namespace

void lens_build_tables() {
    build_row_offsets();
    build_maps_and_shade();
    build_light_and_preview();
    lens_prepare_renderer();
}
