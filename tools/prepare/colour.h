// Colour arithmetic shared by the scaler and the palette builders: sRGB coding and luminance.
//
// Light adds up in linear light, so averaging and interpolation happen there; 8-bit values are
// sRGB-coded. "Lightness" here is the grey level (0..255, sRGB-coded) of equal luminance, which is
// what the lens's index arithmetic should see as the brightness of a colour.
#pragma once

#include <stdint.h>

namespace prepare {

struct Rgb8 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

// sRGB-coded 8-bit value to linear light 0..1, exact to double precision.
double srgb_to_linear(uint8_t coded);
// Linear light 0..1 (clamped) to the nearest sRGB-coded 8-bit value.
uint8_t linear_to_srgb8(double linear);
// Linear light 0..1 (clamped) to the sRGB-coded value 0..255, not rounded.
double linear_to_srgb255(double linear);

// Relative luminance 0..1 of an sRGB colour (Rec. 709 primaries, weighted in linear light).
double relative_luminance(Rgb8 colour);
// The sRGB grey level 0..255 with the same luminance as `colour`, not rounded.
double lightness(Rgb8 colour);

// A colour in linear light, each component 0..1.
struct Linear {
    double r, g, b;
};

Linear to_linear(Rgb8 colour);
Rgb8 to_srgb8(Linear colour);
// Mixing in linear light keeps the luminance of the mix between those of its ends.
Linear mix(Linear from, Linear to, double t);

}  // namespace prepare
