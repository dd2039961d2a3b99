// How close 320x200 pictures made from one photo come to it: for each, the mean OKLab distance of
// its pixels from the photo's own mean colour over the area each pixel shows, averaged in linear
// light over each pixel's exact, fractional share. 0 would be the average itself.
//
//   prepare_fidelity PHOTO [--whole | --crop] PICTURE...   (pictures stb_image reads: BMP, PNG)
//
// A picture after --whole shows the whole photo (lens-prepare's 4:3 photo on the 4:3 display); one
// after --crop, the default, the photo cropped from its centre to 16:10, as tools with square
// pixels fill 320x200. Prints one line a picture: the figure, then the name.
#include <stb_image.h>
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "prepare/colour.h"

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;

struct Freed {
    void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};
using Pixels = std::unique_ptr<unsigned char, Freed>;

// The share of picture pixel j in the stretch [low, high) of an axis.
double share(int j, double low, double high) {
    return std::max(0.0, std::min(high, j + 1.0) - std::max(low, static_cast<double>(j)));
}

// Where the first screen pixel's stretch of an axis starts, and how long each is.
struct Stretch {
    double start, step;
};

// Each axis on its own: the whole photo, or its centre at the same scale on both.
void stretches(int width, int height, bool whole, Stretch* across, Stretch* down) {
    if (whole) {
        *across = Stretch{0, width / double(WIDTH)};
        *down = Stretch{0, height / double(HEIGHT)};
        return;
    }
    double scale = std::min(width / double(WIDTH), height / double(HEIGHT));
    *across = Stretch{(width - scale * WIDTH) / 2, scale};
    *down = Stretch{(height - scale * HEIGHT) / 2, scale};
}

std::vector<prepare::Oklab> reference(const unsigned char* rgb, int width, int height, bool whole) {
    std::vector<double> linear(256);
    for (int v = 0; v < 256; ++v) {
        linear[static_cast<size_t>(v)] = prepare::srgb_to_linear(static_cast<uint8_t>(v));
    }
    Stretch across;
    Stretch down;
    stretches(width, height, whole, &across, &down);
    std::vector<prepare::Oklab> out(static_cast<size_t>(WIDTH) * HEIGHT);
    std::vector<double> row_sum(static_cast<size_t>(width) * 3);
    for (int y = 0; y < HEIGHT; ++y) {
        double low = down.start + y * down.step;
        double high = low + down.step;
        std::fill(row_sum.begin(), row_sum.end(), 0.0);
        double rows = 0;
        for (int py = static_cast<int>(low); py < height && py < high; ++py) {
            double w = share(py, low, high);
            rows += w;
            const unsigned char* p = rgb + static_cast<size_t>(py) * width * 3;
            for (size_t i = 0; i < row_sum.size(); ++i) {
                row_sum[i] += w * linear[p[i]];
            }
        }
        for (int x = 0; x < WIDTH; ++x) {
            double left = across.start + x * across.step;
            double right = left + across.step;
            prepare::Linear sum;
            double total = 0;
            for (int px = static_cast<int>(left); px < width && px < right; ++px) {
                double w = share(px, left, right);
                sum.r += w * row_sum[static_cast<size_t>(px) * 3];
                sum.g += w * row_sum[static_cast<size_t>(px) * 3 + 1];
                sum.b += w * row_sum[static_cast<size_t>(px) * 3 + 2];
                total += w;
            }
            double area = total * rows;
            out[static_cast<size_t>(y) * WIDTH + x] =
                prepare::to_oklab({sum.r / area, sum.g / area, sum.b / area});
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: prepare_fidelity PHOTO PICTURE...\n");
        return 2;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    Pixels photo(stbi_load(argv[1], &width, &height, &channels, 3));
    if (!photo) {
        fprintf(stderr, "prepare_fidelity: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<prepare::Oklab> truths[2] = {reference(photo.get(), width, height, false),
                                             reference(photo.get(), width, height, true)};
    bool whole = false;
    int status = 0;
    for (int n = 2; n < argc; ++n) {
        std::string argument = argv[n];
        if (argument == "--whole" || argument == "--crop") {
            whole = argument == "--whole";
            continue;
        }
        const std::vector<prepare::Oklab>& truth = truths[whole ? 1 : 0];
        Pixels picture(stbi_load(argv[n], &width, &height, &channels, 3));
        if (!picture || width != WIDTH || height != HEIGHT) {
            fprintf(stderr, "prepare_fidelity: %s is no %dx%d picture\n", argv[n], WIDTH, HEIGHT);
            status = 1;
            continue;
        }
        double total = 0;
        for (size_t i = 0; i < truth.size(); ++i) {
            const unsigned char* p = picture.get() + i * 3;
            total += prepare::delta_e(truth[i],
                                      prepare::to_oklab(prepare::to_linear({p[0], p[1], p[2]})));
        }
        printf("%.4f %s\n", total / static_cast<double>(truth.size()), argv[n]);
    }
    return status;
}
