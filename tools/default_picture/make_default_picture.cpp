// Makes the shipped default picture: a 320 x 200 synthwave sunset whose palette runs from dark to
// light in index order, because the lens lights a pixel by scaling its index as a number.
//
//   make_default_picture default.bmp
//
// The scene is built as a brightness field (0..255) that is the palette index itself: a starry sky
// brightening towards the horizon, a striped sun, two ridges of mountains and a perspective grid
// over dark ground, so that the lens has edges and lines to bend.
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <cstdint>

#include "program/picture/bmp.h"
#include "program/screen/screen.h"

namespace {

constexpr int HORIZON = 128;

struct Rgb {
    double r, g, b;
};

// Colour stops from black through indigo, violet, magenta and orange to pale gold and white.
constexpr Rgb STOPS[] = {
    {0, 0, 0},     {20, 8, 52},    {58, 16, 110},   {118, 26, 132},  {186, 40, 118},
    {232, 86, 80}, {250, 150, 60}, {255, 210, 110}, {255, 246, 214}, {255, 255, 255},
};
constexpr int STOP_COUNT = sizeof STOPS / sizeof STOPS[0];

void make_palette(uint8_t* palette) {
    for (int i = 0; i < BMP_PALETTE_ENTRIES; ++i) {
        double t = i / static_cast<double>(BMP_PALETTE_ENTRIES - 1) * (STOP_COUNT - 1);
        int k = std::min(static_cast<int>(t), STOP_COUNT - 2);
        double f = t - k;
        const Rgb& a = STOPS[k];
        const Rgb& b = STOPS[k + 1];
        palette[3 * i + 0] = static_cast<uint8_t>(lround(a.r + (b.r - a.r) * f));
        palette[3 * i + 1] = static_cast<uint8_t>(lround(a.g + (b.g - a.g) * f));
        palette[3 * i + 2] = static_cast<uint8_t>(lround(a.b + (b.b - a.b) * f));
    }
}

// A small deterministic hash, for stars and texture that come out the same on every build.
uint32_t hash(uint32_t x, uint32_t y) {
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

double sky(int x, int y) {
    double level = 40 + 120 * pow(static_cast<double>(y) / HORIZON, 1.6);
    uint32_t h = hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    if (y < HORIZON - 40 && h % 97 == 0) {
        level = 200 + h % 56;  // a star
    }
    return level;
}

double sun(int x, int y, double base) {
    double dx = x - 160.0;
    double dy = y - 92.0;
    double r = sqrt(dx * dx + dy * dy);
    if (r > 52) {
        return base + std::max(0.0, 30 * (1 - (r - 52) / 30));  // glow
    }
    // Stripes that widen towards the bottom of the disc cut it into bands.
    if (y > 72) {
        double band = fmod(y - 72.0, 9.0);
        if (band < (y - 72.0) / 9.0) {
            return base;
        }
    }
    return 170 + 85 * (1 - (y - 40.0) / 104.0);
}

double ridge(int x, double scale, double phase) {
    return scale * (0.55 * sin(x * 0.021 + phase) + 0.3 * sin(x * 0.057 + 2 * phase) +
                    0.15 * sin(x * 0.131 + 3 * phase));
}

double mountains(int x, int y, double current) {
    double far_top = HORIZON - 22 - ridge(x, 14, 0.7);
    double near_top = HORIZON - 8 - std::max(0.0, ridge(x, 26, 2.1));
    if (y >= near_top) {
        return 46 + 10 * (y - near_top) / 30;
    }
    if (y >= far_top) {
        return 78 + (hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) % 5);
    }
    return current;
}

double ground(int x, int y) {
    double depth = static_cast<double>(y - HORIZON + 1);
    double z = 800.0 / depth;            // distance of this row
    double u = (x - 160.0) * z / 160.0;  // lateral position on the floor
    double line_width = 0.06 * z / 8 + 0.04;
    bool on_row = fmod(z, 8.0) < line_width * 8 / z * 4;
    bool on_column = fabs(u - 6.0 * round(u / 6.0)) < 0.035 * z;
    double glow = 60 * (1 - std::min(1.0, depth / 72.0));
    double level = 34 + glow;
    if (on_row || on_column) {
        level = 235 - 60 * std::min(1.0, z / 200.0);
    }
    return level;
}

uint8_t pixel(int x, int y) {
    double level;
    if (y < HORIZON) {
        level = sun(x, y, sky(x, y));
        level = mountains(x, y, level);
    } else {
        level = ground(x, y);
    }
    return static_cast<uint8_t>(std::clamp(level, 0.0, 255.0));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_default_picture OUTPUT.bmp\n");
        return 2;
    }
    uint8_t colours[PALETTE_BYTES];
    make_palette(colours);
    CM picture;
    cm_alloc_screen(&picture);
    if (!picture.pixels) {
        return 1;
    }
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            picture.pixels[y * picture.stride + x] = pixel(x, y);
        }
    }
    int written = bmp_write(argv[1], &picture, colours);
    cm_free(&picture);
    if (!written) {
        fprintf(stderr, "make_default_picture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
