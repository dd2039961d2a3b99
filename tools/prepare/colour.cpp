/*
 * Converts colours between 8-bit sRGB, linear light and OKLab, and derives luminance, lightness
 * and colour distance from them. Coded values pass through a lookup table into linear light, where
 * mixing and weighting take place, and return through one clamping encoder. OKLab is reached from
 * linear light and leads back to it. The lookup table is the only shared state, and it doesn't
 * change once built.
 */
#include "prepare/colour.h"

#include <math.h>

namespace prepare {
namespace {

// The weights add up to 1, so white has luminance 1 and a grey keeps its own linear value.
constexpr double RED_WEIGHT = 0.2126;
constexpr double GREEN_WEIGHT = 0.7152;
constexpr double BLUE_WEIGHT = 0.0722;

double decode(double coded) {
    return coded <= 0.04045 ? coded / 12.92 : pow((coded + 0.055) / 1.055, 2.4);
}

double encode(double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * pow(linear, 1 / 2.4) - 0.055;
}

struct DecodeTable {
    double values[256];
    DecodeTable() {
        for (int i = 0; i < 256; ++i) {
            values[i] = decode(i / 255.0);
        }
    }
};

}  // namespace

double srgb_to_linear(uint8_t coded) {
    // Built on the first call and then reused, which saves a pow per channel; an 8-bit index can't
    // leave its 256 entries.
    static const DecodeTable table;
    return table.values[coded];
}

double linear_to_srgb255(double linear) {
    if (!(linear > 0)) {  // also catches NaN
        return 0;
    }
    if (linear >= 1) {
        return 255;
    }
    return encode(linear) * 255;
}

uint8_t linear_to_srgb8(double linear) {
    // The clamped input keeps the rounded value within 0..255, so the cast loses nothing: linear
    // 0.5 codes to about 187.5 and gives 188.
    return static_cast<uint8_t>(lround(linear_to_srgb255(linear)));
}

Linear to_linear(Rgb8 colour) {
    return {srgb_to_linear(colour.r), srgb_to_linear(colour.g), srgb_to_linear(colour.b)};
}

Rgb8 to_srgb8(Linear colour) {
    return {linear_to_srgb8(colour.r), linear_to_srgb8(colour.g), linear_to_srgb8(colour.b)};
}

// t is not clamped: 0 gives from, 1 gives to, and values outside that range extrapolate.
Linear mix(Linear from, Linear to, double t) {
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
            from.b + (to.b - from.b) * t};
}

double luminance(Linear colour) {
    return RED_WEIGHT * colour.r + GREEN_WEIGHT * colour.g + BLUE_WEIGHT * colour.b;
}

double relative_luminance(Rgb8 colour) {
    return luminance(to_linear(colour));
}

// A grey comes back as its own value, while pure red, with luminance 0.2126, comes out near 127.
double lightness(Rgb8 colour) {
    return linear_to_srgb255(relative_luminance(colour));
}

// The cone responses (long, medium, short) of linear sRGB, their cube roots, and the opponent axes
// of those: OKLab as published, with its matrices to ten places.
Oklab to_oklab(Linear c) {
    // cbrt accepts negative input, which pow would turn into NaN.
    double l = cbrt(0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b);
    double m = cbrt(0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b);
    double s = cbrt(0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Linear from_oklab(Oklab c) {
    double l = c.l + 0.3963377774 * c.a + 0.2158037573 * c.b;
    double m = c.l - 0.1055613458 * c.a - 0.0638541728 * c.b;
    double s = c.l - 0.0894841775 * c.a - 1.2914855480 * c.b;
    l = l * l * l;
    m = m * m * m;
    s = s * s * s;
    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

double delta_e(Oklab x, Oklab y) {
    double dl = x.l - y.l;
    double da = x.a - y.a;
    double db = x.b - y.b;
    return sqrt(dl * dl + da * da + db * db);
}

}  // namespace prepare
