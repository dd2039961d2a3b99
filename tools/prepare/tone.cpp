// The tone path: one colour for each lightness, taken from the picture.
//
// The lens lights a pixel by moving its index along the palette. Along a path whose hue and
// saturation change only slowly with lightness, that move changes little but the lightness, so the
// lit half of the lens looks like brighter glass over the same picture instead of a scatter of
// whatever colours sit at the new index. The path's chromaticity is kept as OKLab's a / l and
// b / l, which scaling a colour's light leaves as they are.
#include <math.h>

#include <algorithm>

#include "prepare/palette.h"
#include "prepare/resample.h"

namespace prepare {
namespace {

constexpr int LAST_STEP = PALETTE_ENTRIES - 1;

// How far along the path, in entries, the colours of neighbouring lightness are blended in. The
// lens moves a lit sample tens of entries up the path, so a path that turns within a few entries
// shows its turns under the lens; one blended much wider washes a sunset's colours into each other.
// At 12 a sunset gradient's pixels stayed within a mean OKLab difference of 0.01 of the picture's,
// and on ImageMagick's wizard and logo the glass figure came out 3.3 and 3.5 times better than
// that of their quantized palettes (at 8: 3.1 and 2.5; at 16 the sunset's difference grew to
// 0.014). It is also wide enough that no entry's weights all vanish in double precision: the weight
// of a step 255 entries away is about 1e-98.
constexpr double SMOOTHING = 12;

struct Chromaticity {
    double a_over_l = 0;
    double b_over_l = 0;
};

int lightness_step(Linear colour) {
    return static_cast<int>(
        std::clamp(lround(linear_to_srgb255(luminance(colour))), 0L, static_cast<long>(LAST_STEP)));
}

// Each entry's chromaticity: the mean over the pixels of the steps around it, a pixel weighing as
// much as its OKLab lightness (a dark pixel's hue is mostly noise), a step as much as its distance
// along the path allows. Where the picture has no pixels, the nearest steps that have them decide.
void chromaticity_path(const std::vector<Rgb8>& screen, Chromaticity* path) {
    // The OKLab sums of the pixels of each lightness step.
    Oklab steps[PALETTE_ENTRIES];
    for (Rgb8 pixel : screen) {
        Linear linear = to_linear(pixel);
        Oklab lab = to_oklab(linear);
        Oklab& step = steps[lightness_step(linear)];
        step.l += lab.l;
        step.a += lab.a;
        step.b += lab.b;
    }
    double weight[PALETTE_ENTRIES];
    for (int d = 0; d < PALETTE_ENTRIES; ++d) {
        weight[d] = exp(-d * d / (2 * SMOOTHING * SMOOTHING));
    }
    for (int k = 0; k < PALETTE_ENTRIES; ++k) {
        Oklab sum;
        for (int j = 0; j < PALETTE_ENTRIES; ++j) {
            double w = weight[abs(k - j)];
            sum.l += w * steps[j].l;
            sum.a += w * steps[j].a;
            sum.b += w * steps[j].b;
        }
        path[k] = sum.l > 0 ? Chromaticity{sum.a / sum.l, sum.b / sum.l} : Chromaticity{};
    }
}

// Mixing with the grey of the same luminance keeps the luminance and the hue, and gives up only as
// much saturation as the gamut needs.
Linear into_gamut(Linear colour, double grey) {
    double keep = 1;
    for (double channel : {colour.r, colour.g, colour.b}) {
        if (channel > 1) {
            keep = std::min(keep, (1 - grey) / (channel - grey));
        } else if (channel < 0) {
            keep = std::min(keep, grey / (grey - channel));
        }
    }
    return mix({grey, grey, grey}, colour, keep);
}

// The colour of that chromaticity with the luminance of grey level `step`.
Rgb8 path_colour(int step, Chromaticity chromaticity) {
    double wanted = srgb_to_linear(static_cast<uint8_t>(step));
    Linear unit = from_oklab({1, chromaticity.a_over_l, chromaticity.b_over_l});
    double unit_luminance = luminance(unit);
    // The mean of real colours' chromaticities has light; a chromaticity without any would be grey.
    if (!(unit_luminance > 0)) {
        return to_srgb8({wanted, wanted, wanted});
    }
    double scale = wanted / unit_luminance;
    return to_srgb8(into_gamut({unit.r * scale, unit.g * scale, unit.b * scale}, wanted));
}

// The entry whose lightness is nearest `wanted`, in a palette sorted dark to light.
int nearest_entry(const double* entry_lightness, double wanted) {
    const double* above =
        std::lower_bound(entry_lightness, entry_lightness + PALETTE_ENTRIES, wanted);
    if (above == entry_lightness) {
        return 0;
    }
    if (above == entry_lightness + PALETTE_ENTRIES || wanted - above[-1] <= *above - wanted) {
        return static_cast<int>(above - entry_lightness) - 1;
    }
    return static_cast<int>(above - entry_lightness);
}

}  // namespace

void make_tone_path(const std::vector<Rgb8>& screen, uint8_t* palette) {
    Chromaticity path[PALETTE_ENTRIES];
    chromaticity_path(screen, path);
    for (int k = 0; k < PALETTE_ENTRIES; ++k) {
        set_palette_entry(palette, k, path_colour(k, path[k]));
    }
}

void map_onto_tone_path(const std::vector<Rgb8>& screen, bool dither, IndexedPicture* picture) {
    make_tone_path(screen, picture->palette);
    picture->colours = PALETTE_ENTRIES;
    picture->pixels.clear();
    // Rounded to 8 bits, two nearly equal neighbours can change places.
    order_dark_to_light(picture);
    double entry_lightness[PALETTE_ENTRIES];
    for (int k = 0; k < PALETTE_ENTRIES; ++k) {
        entry_lightness[k] = lightness(palette_entry(picture->palette, k));
    }
    picture->pixels.resize(screen.size());
    // Floyd and Steinberg's shares of the difference: 7/16 to the right, 3/16, 5/16 and 1/16 to
    // the row below, left to right. Each row keeps a cell either side so the edges need no test.
    std::vector<double> this_row(SCREEN_WIDTH + 2);
    std::vector<double> next_row(SCREEN_WIDTH + 2);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        std::fill(next_row.begin(), next_row.end(), 0.0);
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            size_t p = static_cast<size_t>(y * SCREEN_WIDTH + x);
            double wanted = lightness(screen[p]) + this_row[x + 1];
            int chosen = nearest_entry(entry_lightness, wanted);
            picture->pixels[p] = static_cast<uint8_t>(chosen);
            if (dither) {
                double left_over = wanted - entry_lightness[chosen];
                this_row[x + 2] += left_over * 7 / 16;
                next_row[x] += left_over * 3 / 16;
                next_row[x + 1] += left_over * 5 / 16;
                next_row[x + 2] += left_over / 16;
            }
        }
        std::swap(this_row, next_row);
    }
}

}  // namespace prepare
