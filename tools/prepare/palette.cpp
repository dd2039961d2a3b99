/*
 * Gives a scaled screen its palette and pixel indices, working by lightness or luminance. On the
 * ramp a pixel's index is its own rounded lightness, so no nearest-colour search is needed. The
 * sort works on a picture already filled, and changes palette and pixels together so that each
 * pixel keeps its colour.
 */
#include "prepare/palette.h"

#include <math.h>

#include <algorithm>

#include "program/screen/screen.h"

namespace prepare {

void make_ramp(Rgb8 through, uint8_t* palette) {
    Linear middle = to_linear(through);
    Linear black{0, 0, 0};
    Linear white{1, 1, 1};
    double middle_luminance = relative_luminance(through);
    long middle_index = lround(lightness(through));
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        // Scaling a colour in linear light scales its luminance alike, and so does a mix with
        // white: the share that gives entry i the luminance of grey level i is found directly.
        double wanted = srgb_to_linear(static_cast<uint8_t>(i));
        Linear colour;
        if (i <= middle_index) {
            // The test avoids dividing by zero when the ramp goes through black. Rounding can put
            // middle_index just above the colour's own lightness, 99.6 at entry 100 for instance,
            // and min then stops the share at 1.
            double share = middle_luminance > 0 ? std::min(1.0, wanted / middle_luminance) : 0;
            colour = mix(black, middle, share);
        } else {
            // Entries here lie above middle_index, so white, at index 255, never brings a zero
            // divisor.
            double share =
                std::clamp((wanted - middle_luminance) / (1 - middle_luminance), 0.0, 1.0);
            colour = mix(middle, white, share);
        }
        set_palette_entry(palette, i, to_srgb8(colour));
    }
}

void map_onto_ramp(const std::vector<Rgb8>& screen, Rgb8 through, IndexedPicture* picture) {
    make_ramp(through, picture->palette);
    picture->colours = PALETTE_ENTRIES;
    picture->pixels.resize(screen.size());
    for (size_t i = 0; i < screen.size(); ++i) {
        picture->pixels[i] =
            static_cast<uint8_t>(std::clamp(lround(lightness(screen[i])), 0L, 255L));
    }
}

void map_onto_palette(const std::vector<Rgb8>& screen, PaletteKind kind, bool dither,
                      Rgb8 ramp_colour, IndexedPicture* picture) {
    if (kind == PaletteKind::tone) {
        map_onto_tone_path(screen, dither, picture);
    } else {
        map_onto_ramp(screen, ramp_colour, picture);
    }
}

void order_dark_to_light(IndexedPicture* picture) {
    int order[PALETTE_ENTRIES];
    double luminance[PALETTE_ENTRIES];
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        order[i] = i;
        luminance[i] = relative_luminance(palette_entry(picture->palette, i));
    }
    std::stable_sort(order, order + PALETTE_ENTRIES,
                     [&](int a, int b) { return luminance[a] < luminance[b]; });
    uint8_t sorted[PALETTE_BYTES];
    uint8_t new_index[PALETTE_ENTRIES];
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        set_palette_entry(sorted, i, palette_entry(picture->palette, order[i]));
        // This inverts order: if old entry 7 is the darkest, order[0] is 7 and new_index[7] is 0,
        // so pixels of 7 become 0.
        new_index[order[i]] = static_cast<uint8_t>(i);
    }
    std::copy(sorted, sorted + PALETTE_BYTES, picture->palette);
    for (uint8_t& pixel : picture->pixels) {
        pixel = new_index[pixel];
    }
}

}  // namespace prepare
