#include "prepare/colour.h"

#include <math.h>

namespace prepare {
namespace {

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
    return static_cast<uint8_t>(lround(linear_to_srgb255(linear)));
}

double relative_luminance(Rgb8 colour) {
    return RED_WEIGHT * srgb_to_linear(colour.r) + GREEN_WEIGHT * srgb_to_linear(colour.g) +
           BLUE_WEIGHT * srgb_to_linear(colour.b);
}

double lightness(Rgb8 colour) {
    return linear_to_srgb255(relative_luminance(colour));
}

Linear to_linear(Rgb8 colour) {
    return {srgb_to_linear(colour.r), srgb_to_linear(colour.g), srgb_to_linear(colour.b)};
}

Rgb8 to_srgb8(Linear colour) {
    return {linear_to_srgb8(colour.r), linear_to_srgb8(colour.g), linear_to_srgb8(colour.b)};
}

Linear mix(Linear from, Linear to, double t) {
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
            from.b + (to.b - from.b) * t};
}

}  // namespace prepare
