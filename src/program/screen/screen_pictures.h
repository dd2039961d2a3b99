// The two pictures the lens draws from, put in place for a while by a caller other than the driver
// (a tool, a test, a benchmark) that runs the lens over pictures of its own. The driver keeps its
// own for the whole run and needs none of this.
//
//   std::vector<uint8_t> pixels = ...;            // SCREEN_BYTES palette indices
//   {
//       ScreenPictures pictures(pixels.data(), pixels.data());
//       lens_draw(x, y);                          // samples and repaints from `pixels`
//   }                                             // the pictures that were in place are back
#pragma once

#include <stdint.h>

#include "program/screen/screen.h"

class ScreenPictures {
  public:
    ScreenPictures(uint8_t* source, uint8_t* back)
        : saved_source_(source_picture), saved_background_(background) {
        source_picture = source;
        background = back;
    }
    ~ScreenPictures() {
        source_picture = saved_source_;
        background = saved_background_;
    }
    ScreenPictures(const ScreenPictures&) = delete;
    ScreenPictures& operator=(const ScreenPictures&) = delete;

  private:
    uint8_t* saved_source_;
    uint8_t* saved_background_;
};
