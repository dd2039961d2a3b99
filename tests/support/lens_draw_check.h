// Every lens path at one position, against the reference loop and against the screen it was given.
// The fuzz target over lens positions and the sweep test both run it.
//
//   LensDrawCheck check;                  // once: tables, pictures, screen noise
//   std::string fault = check.at(x, y);   // empty when every path drew what it must
//
// The picture buffers are exactly 64,000-byte heap blocks and the screen is the emulated frame, so
// the sanitizers report any access past them. The check adds what they cannot see: a write inside
// the frame but outside the part of the square that lies on the screen, a pixel of that part left
// unwritten, and a pixel drawn unlike the reference.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "program/lens/lens_render.h"
#include "support/lens_pictures.h"

class LensDrawCheck {
  public:
    // `more` are paths to hold to the reference besides the renderer's own.
    explicit LensDrawCheck(const std::vector<LensRenderPath>& more = {});
    // Draws the square whose corner is at (x, y) with the reference on one screen of noise, then
    // with every path (the reference again, the portable one, each SIMD one this CPU runs,
    // lens_draw itself, and `more`) on the same noise inverted inside the square. Outside the
    // square, on the screen, every path must leave the noise as it was; inside, each must show what
    // the reference drew.
    std::string at(int16_t x, int16_t y);

  private:
    testing_support::PictureBuffers pictures_;
    std::vector<LensRenderPath> paths_;
    std::vector<uint8_t> noise_;
    std::vector<uint8_t> inverted_;
    std::vector<uint8_t> drawn_;  // what the reference drew, inside the square
    bool screen_is_noise_ = false;
};
