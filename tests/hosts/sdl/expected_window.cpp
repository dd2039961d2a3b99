/*
 * Builds the reference picture by integer arithmetic alone, then compares a capture with it three
 * bytes at a time, so a match has to be exact.
 */
#include "hosts/sdl/expected_window.h"

#include <algorithm>

namespace testing_support {
namespace {

constexpr int COLUMNS = 320;
constexpr int ROWS = 200;

}  // namespace

Image expected_window(const uint8_t* indices, const uint8_t* rgb, int width, int height,
                      const Rect& view) {
    // Zero-filled, so whatever the loops below leave out stays black; `view` must lie within width
    // x height, as nothing clips it.
    Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height) * 3, 0)};
    for (int y = view.y; y < view.y + view.height; ++y) {
        // Doubling keeps the half-pixel centre in integers: in a view 720 high, offset 3 gives
        // 1400 / 1440 = row 0, offset 4 gives row 1, and offset 719 gives row 199, never 200.
        int row = (2 * (y - view.y) + 1) * ROWS / (2 * view.height);
        for (int x = view.x; x < view.x + view.width; ++x) {
            int column = (2 * (x - view.x) + 1) * COLUMNS / (2 * view.width);
            const uint8_t* colour = rgb + 3 * indices[row * COLUMNS + column];
            std::copy(colour, colour + 3, &image.rgb[static_cast<size_t>(y * width + x) * 3]);
        }
    }
    return image;
}

// Both images must have the same size, since `expected` alone sets the bounds and the row width;
// `where` is left untouched when nothing differs.
int differences(const Image& shown, const Image& expected, std::string* where) {
    int count = 0;
    for (size_t i = 0; i < expected.rgb.size(); i += 3) {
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
