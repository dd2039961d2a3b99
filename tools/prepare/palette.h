// Giving the scaled screen its 256 colours, in an order the lens can light.
//
// The lens brightens and darkens a pixel by scaling its palette index as a number, so the palette
// must run from dark to light in index order and spread over all 256 entries: then a larger index
// is a lighter colour, and the lens's light reads as light.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "prepare/colour.h"
#include "prepare/options.h"

namespace prepare {

constexpr int PALETTE_ENTRIES = 256;

struct IndexedPicture {
    uint8_t palette[768] = {};    // 256 (red, green, blue) entries, dark to light
    std::vector<uint8_t> pixels;  // one index a screen pixel, rows top first
    int colours = 0;              // distinct colours chosen for the picture
};

inline Rgb8 palette_entry(const uint8_t* palette, int i) {
    return {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
}

inline void set_palette_entry(uint8_t* palette, int i, Rgb8 colour) {
    palette[3 * i] = colour.r;
    palette[3 * i + 1] = colour.g;
    palette[3 * i + 2] = colour.b;
}

// Chooses up to 256 colours for `screen` and maps every pixel to one of them, dithering unless told
// not to. A picture of fewer colours has them spread from index 0 to 255, the entries between
// blended from their neighbours, so that the lens still has light to scale.
bool quantize(const std::vector<Rgb8>& screen, bool dither, IndexedPicture* picture,
              std::string* why);

// The 256-entry ramp from black through `through` to white whose entry i has lightness i (to the
// nearest step): `through` sits at the index of its own lightness. White makes it a grey ramp.
void make_ramp(Rgb8 through, uint8_t* palette);

// The ramp, and every pixel given the entry of its own lightness. Lightness steps of 1/255 leave
// nothing worth dithering.
void map_onto_ramp(const std::vector<Rgb8>& screen, Rgb8 through, IndexedPicture* picture);

// The path from black to white through the picture's own colours: entry i has lightness i (to the
// nearest step) and the hue and saturation that the picture's pixels have, on average, near that
// lightness, smoothed along the path. Lightness that the picture lacks takes the colour of the
// nearest lightness it has, as far as the gamut allows; black and white end the path.
void make_tone_path(const std::vector<Rgb8>& screen, uint8_t* palette);

// The path, and every pixel given the entry nearest its own lightness; dithering carries each
// pixel's difference in lightness on to its neighbours.
void map_onto_tone_path(const std::vector<Rgb8>& screen, bool dither, IndexedPicture* picture);

// The palette that `kind` names, tone or ramp, and every pixel mapped onto it: the tone path
// dithered as `dither` says, the ramp through `ramp_colour`. The quantized palette is `quantize`'s,
// which the native tool alone has.
void map_onto_palette(const std::vector<Rgb8>& screen, PaletteKind kind, bool dither,
                      Rgb8 ramp_colour, IndexedPicture* picture);

// Sorts the 256 entries by luminance (a stable sort) and renumbers the pixels to match.
void order_dark_to_light(IndexedPicture* picture);

}  // namespace prepare
