// Makes the launcher's icon from the program's own frame: the lens as it stands over the picture.
//
//   make_icon PICTURE.bmp SCREEN.bmp SIZE OUTPUT.png
//
// SCREEN is the screen.bmp of a run on PICTURE. The lens is where the two differ: the square around
// those pixels is cut out, scaled to SIZE x SIZE by averaging and cut round, with the disc's rim
// softened over one pixel of the icon.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <stb_image_write.h>

#include "program/picture/bmp.h"

namespace {

struct Picture {
    CM record;
    uint8_t palette[768];
};

bool read_picture(const char* name, Picture* picture) {
    cm_init(&picture->record);
    if (!bmp_read(name, &picture->record, picture->palette) || !picture->record.pixels) {
        fprintf(stderr, "make_icon: cannot read %s as a BMP\n", name);
        return false;
    }
    return true;
}

struct Square {
    int left = 0;
    int top = 0;
    int side = 0;
};

// The smallest square around the pixels that differ, centred on them; side 0 where none do.
Square changed_square(const CM& picture, const CM& screen) {
    int width = std::min(picture.width, screen.width);
    int height = std::min(picture.height, screen.height);
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (picture.pixels[y * picture.stride + x] != screen.pixels[y * screen.stride + x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return {};
    }
    int side = std::max(right - left, bottom - top) + 1;
    return {(left + right + 1 - side) / 2, (top + bottom + 1 - side) / 2, side};
}

// The screen's colour at (x, y), black off its edges.
void colour_at(const Picture& screen, int x, int y, double* rgb) {
    const CM& record = screen.record;
    if (x < 0 || y < 0 || x >= record.width || y >= record.height) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    const uint8_t* entry = screen.palette + 3 * record.pixels[y * record.stride + x];
    for (int c = 0; c < 3; ++c) {
        rgb[c] = entry[c];
    }
}

// RGBA rows of the icon: each icon pixel the mean of the screen pixels under it, its opacity how
// much of it the disc covers.
std::vector<uint8_t> icon_pixels(const Picture& screen, Square square, int size) {
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
    double step = static_cast<double>(square.side) / size;
    double radius = size / 2.0;
    for (int v = 0; v < size; ++v) {
        for (int u = 0; u < size; ++u) {
            double sum[3] = {0, 0, 0};
            int count = 0;
            int x0 = static_cast<int>(u * step),
                x1 = std::max(x0 + 1, static_cast<int>((u + 1) * step));
            int y0 = static_cast<int>(v * step),
                y1 = std::max(y0 + 1, static_cast<int>((v + 1) * step));
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    double rgb[3];
                    colour_at(screen, square.left + x, square.top + y, rgb);
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += rgb[c];
                    }
                    ++count;
                }
            }
            uint8_t* out = &rgba[(static_cast<size_t>(v) * size + u) * 4];
            for (int c = 0; c < 3; ++c) {
                out[c] = static_cast<uint8_t>(lround(sum[c] / count));
            }
            double distance = hypot(u + 0.5 - radius, v + 0.5 - radius);
            double cover = std::clamp(radius - distance + 0.5, 0.0, 1.0);
            out[3] = static_cast<uint8_t>(lround(255 * cover));
        }
    }
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fputs("usage: make_icon PICTURE.bmp SCREEN.bmp SIZE OUTPUT.png\n", stderr);
        return 2;
    }
    int size = atoi(argv[3]);
    if (size < 16 || size > 512) {
        fputs("make_icon: SIZE is 16 to 512\n", stderr);
        return 2;
    }
    static Picture picture;
    static Picture screen;
    if (!read_picture(argv[1], &picture) || !read_picture(argv[2], &screen)) {
        return 1;
    }
    Square square = changed_square(picture.record, screen.record);
    if (square.side == 0) {
        fprintf(stderr, "make_icon: %s shows no lens over %s\n", argv[2], argv[1]);
        return 1;
    }
    std::vector<uint8_t> rgba = icon_pixels(screen, square, size);
    cm_free(&picture.record);
    cm_free(&screen.record);
    if (!stbi_write_png(argv[4], size, size, 4, rgba.data(), size * 4)) {
        fprintf(stderr, "make_icon: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
