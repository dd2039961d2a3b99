// Colour arithmetic shared by the scaler, the palette builders and the glass figure: sRGB coding,
// luminance and OKLab.
//
// Light adds up in linear light, so averaging and interpolation happen there; 8-bit values are
// sRGB-coded. "Lightness" here is the grey level (0..255, sRGB-coded) of equal luminance, which is
// what the lens's index arithmetic should see as the brightness of a colour. OKLab is where colours
// are compared and hues averaged: equal distances there look about equally different.
#pragma once

#include <stdint.h>

namespace prepare {

struct Rgb8 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

// Red, green and blue in linear light, 0..1 inside the gamut.
struct Linear {
    double r = 0;
    double g = 0;
    double b = 0;
};

// Lightness l (0 black, 1 white) and the two opponent axes a (green to red) and b (blue to
// yellow). Scaling a colour's light by f scales all three by the cube root of f, so a / l and
// b / l say what light alone cannot change: its hue and saturation.
struct Oklab {
    double l = 0;
    double a = 0;
    double b = 0;
};

// sRGB-coded 8-bit value to linear light 0..1, exact to double precision.
double srgb_to_linear(uint8_t coded);
// Linear light 0..1 (clamped) to the nearest sRGB-coded 8-bit value.
uint8_t linear_to_srgb8(double linear);
// Linear light 0..1 (clamped) to the sRGB-coded value 0..255, not rounded.
double linear_to_srgb255(double linear);

Linear to_linear(Rgb8 colour);
// Each channel clamped to 0..1 and coded to the nearest 8-bit value.
Rgb8 to_srgb8(Linear colour);
// Mixing in linear light keeps the luminance of the mix between those of its ends.
Linear mix(Linear from, Linear to, double t);

// Relative luminance 0..1 (Rec. 709 primaries, weighted in linear light).
double luminance(Linear colour);
double relative_luminance(Rgb8 colour);
// The sRGB grey level 0..255 with the same luminance as `colour`, not rounded.
double lightness(Rgb8 colour);

Oklab to_oklab(Linear colour);
// The inverse of to_oklab; a colour outside the gamut comes out with channels beyond 0..1.
Linear from_oklab(Oklab colour);
// The distance between two colours in OKLab.
double delta_e(Oklab x, Oklab y);

}  // namespace prepare
