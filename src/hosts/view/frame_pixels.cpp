/*
 * Turns palette indices into 32-bit pixel words: `dac_colours` builds the table in which
 * `frame_pixels` looks up each index.
 */
#include "hosts/view/frame_pixels.h"

#include "pc/pc.h"

namespace hosts {

void dac_colours(uint32_t* colours) {
    uint8_t rgb[pc::DAC_BYTES];
    pc::dac_palette_rgb8(rgb);
    for (int i = 0; i < pc::DAC_ENTRIES; ++i) {
        // Red 255, green 128, blue 0 becomes 0xFFFF8000.
        colours[i] = 0xFF000000u | static_cast<uint32_t>(rgb[3 * i]) << 16 |
                     static_cast<uint32_t>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    }
}

void frame_pixels(const uint8_t* indices, const uint32_t* colours, uint32_t* pixels,
                  int pitch_bytes) {
    // `pixels` steps in words, and rows may be padded: a pitch of 1536 bytes is 384 words, 64 past
    // the picture.
    int pitch_words = pitch_bytes / 4;
    for (int row = 0; row < pc::SCREEN_ROWS; ++row) {
        const uint8_t* in = indices + row * pc::SCREEN_COLUMNS;
        uint32_t* out = pixels + row * pitch_words;
        for (int column = 0; column < pc::SCREEN_COLUMNS; ++column) {
            out[column] = colours[in[column]];
        }
    }
}

}  // namespace hosts
