/*
 * Builds the picture a window should show and counts where a screenshot departs from it. The
 * screenshot-file overload turns its input into top-first indices and 8-bit colours, then hands
 * them to the overload that scales, so both share one sampling rule.
 */
#include "hosts/sdl/expected_window.h"

#include <algorithm>

namespace testing_support {
namespace {

constexpr int COLUMNS = 320;
constexpr int ROWS = 200;
// The 256 four-byte palette entries start at byte 54, so pixels follow at 54 + 1024.
constexpr size_t BMP_PIXELS = 1078;

// The widening of a 6-bit DAC component to the 8 bits a window shows.
uint8_t shown_component(uint8_t palette_component) {
    int dac = palette_component >> 2;
    // Adding 31 rounds to nearest: 32 gives 8191 / 63 = 130, and 63 gives exactly 255.
    return static_cast<uint8_t>((dac * 255 + 31) / 63);
}

}  // namespace

Image expected_window(const uint8_t* indices, const uint8_t* rgb, int width, int height,
                      const Rect& view) {
    Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height) * 3, 0)};
    for (int y = view.y; y < view.y + view.height; ++y) {
        // Doubling keeps the half-pixel centre in integers: at height 720, offset 3 gives 1400 /
        // 1440 = row 0, offset 4 gives 1800 / 1440 = row 1.
        int row = (2 * (y - view.y) + 1) * ROWS / (2 * view.height);
        for (int x = view.x; x < view.x + view.width; ++x) {
            int column = (2 * (x - view.x) + 1) * COLUMNS / (2 * view.width);
            const uint8_t* colour = rgb + 3 * indices[row * COLUMNS + column];
            // Nothing is clipped here, so the view must lie inside the image.
            std::copy(colour, colour + 3, &image.rgb[static_cast<size_t>(y * width + x) * 3]);
        }
    }
    return image;
}

// Its rows come bottom first, its palette as (blue, green, red, 0) with the DAC's 6 bits in the
// top of each byte.
Image expected_window(const Bytes& bmp, int width, int height, const Rect& view) {
    std::vector<uint8_t> indices(static_cast<size_t>(COLUMNS * ROWS));
    for (int row = 0; row < ROWS; ++row) {
        auto stored =
            bmp.begin() + static_cast<std::ptrdiff_t>(BMP_PIXELS) + (ROWS - 1 - row) * COLUMNS;
        std::copy(stored, stored + COLUMNS, indices.begin() + row * COLUMNS);
    }
    uint8_t rgb[256 * 3];
    for (size_t entry = 0; entry < 256; ++entry) {
        for (size_t k = 0; k < 3; ++k) {
            rgb[3 * entry + k] = shown_component(bmp.at(54 + 4 * entry + 2 - k));
        }
    }
    return expected_window(indices.data(), rgb, width, height, view);
}

int differences(const Image& shown, const Image& expected, std::string* where) {
    int count = 0;
    for (size_t i = 0; i < expected.rgb.size(); i += 3) {
        // Both images must have the same size; `where` stays untouched when nothing differs.
        if (!std::equal(&expected.rgb[i], &expected.rgb[i] + 3, &shown.rgb[i])) {
            if (count++ == 0) {
                int pixel = static_cast<int>(i / 3);
                *where = "first at x " + std::to_string(pixel % expected.width) + ", y " +
                         std::to_string(pixel / expected.width);
            }
        }
    }
    return count;
}

}  // namespace testing_support
