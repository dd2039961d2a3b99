#include "prepare/glass.h"

#include <math.h>

#include <algorithm>

#include "program/lens/lens.h"
#include "program/screen/screen.h"
#include "program/screen/screen_pictures.h"

namespace prepare {
namespace {

constexpr int LIGHT_ONE = 128;
constexpr int16_t LAST_COLUMN = static_cast<int>(SCREEN_WIDTH) - LENS_SIZE;
constexpr int16_t LAST_ROW = static_cast<int>(SCREEN_HEIGHT) - LENS_SIZE;
// The lens square's top-left corners: a grid over every place the lens reaches on the screen.
constexpr int16_t COLUMNS[] = {0, LAST_COLUMN / 3, 2 * LAST_COLUMN / 3, LAST_COLUMN};
constexpr int16_t ROWS[] = {0, LAST_ROW / 2, LAST_ROW};

void build_lens_once() {
    static const bool built = (lens_build_tables(), true);
    (void)built;
}

struct Entry {
    Linear linear;
    double luminance = 0;
    Oklab lab;
};

// The sampled colour `sample` scaled to the luminance of `shown`. Black has no hue to keep, so it
// is brought up as grey.
Oklab brought_to(const Entry& sample, const Entry& shown) {
    if (!(sample.luminance > 0)) {
        return to_oklab({shown.luminance, shown.luminance, shown.luminance});
    }
    double scale = shown.luminance / sample.luminance;
    return to_oklab({std::min(1.0, sample.linear.r * scale), std::min(1.0, sample.linear.g * scale),
                     std::min(1.0, sample.linear.b * scale)});
}

bool on_screen(int column, int row) {
    return column >= 0 && column < SCREEN_WIDTH && row >= 0 && row < SCREEN_HEIGHT;
}

}  // namespace

double glass_figure(const IndexedPicture& picture) {
    build_lens_once();
    Entry entries[PALETTE_ENTRIES];
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        Entry& e = entries[i];
        e.linear = to_linear(palette_entry(picture.palette, i));
        e.luminance = luminance(e.linear);
        e.lab = to_oklab(e.linear);
    }
    // The lens itself draws, so that the shown index is the one it shows.
    std::vector<uint8_t> pixels = picture.pixels;
    ScreenPictures pictures(pixels.data(), pixels.data());
    double sum = 0;
    long cells = 0;
    for (int16_t y : ROWS) {
        for (int16_t x : COLUMNS) {
            lens_draw(x, y);
            for (int k = 0; k < LENS_CELLS; ++k) {
                int column = x + lens_map_x[k];
                int row = y + lens_map_y[k];
                if (lens_map_x[k] == LENS_OUTSIDE || lens_light[k] <= LIGHT_ONE ||
                    !on_screen(column, row)) {
                    continue;
                }
                const Entry& shown =
                    entries[screen[row_offset[y + k / LENS_SIZE] + x + k % LENS_SIZE]];
                const Entry& sample =
                    entries[pixels[static_cast<size_t>(row_offset[row] + column)]];
                sum += delta_e(shown.lab, brought_to(sample, shown));
                ++cells;
            }
        }
    }
    return cells ? sum / static_cast<double>(cells) : 0;
}

}  // namespace prepare
