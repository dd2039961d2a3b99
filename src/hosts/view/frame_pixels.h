// The emulated screen as true-colour pixels: each palette index looked up in the DAC's colours.
//
//   uint32_t colours[pc::DAC_ENTRIES];
//   hosts::dac_colours(colours);                        // once per frame: the DAC may change
//   hosts::frame_pixels(pc::frame(), colours, pixels, pitch_bytes);
//
// A pixel is a 32-bit word 0xAARRGGBB with an opaque alpha, the layout of SDL's ARGB8888 and of
// most window systems' native 32-bit formats.
#pragma once

#include <stdint.h>

#include "pc/pc.h"

namespace hosts {

// The 256 colours the DAC holds now, as pixel words.
void dac_colours(uint32_t* colours);
// Converts the 320 x 200 indices of `indices` into `pixels`, whose rows lie `pitch_bytes` apart
// (at least 320 * 4, a multiple of 4).
void frame_pixels(const uint8_t* indices, const uint32_t* colours, uint32_t* pixels,
                  int pitch_bytes);

}  // namespace hosts
