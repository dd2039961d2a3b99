// Test helpers for the lens: the two picture buffers the renderer reads, filled with noise, and
// noise for the screen, so that a stray or a missing write shows.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "program/driver/driver.h"
#include "program/screen/screen_pictures.h"

namespace testing_support {

// Deterministic bytes from a seed (xorshift32), every value 0..255 about equally often.
inline void fill_noise(uint8_t* bytes, size_t count, uint32_t seed) {
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = static_cast<uint8_t>(state >> 24);
    }
}

// Puts `source_picture` and `background` in place as exactly 64,000-byte heap blocks, so that the
// address sanitizer sees any access past them, and the pictures that were there back at the end.
class PictureBuffers {
  public:
    // Two different noise pictures unless `same` is set: a path that reads the wrong buffer shows.
    explicit PictureBuffers(bool same = false)
        : source_(static_cast<uint8_t*>(malloc(SCREEN_BYTES))),
          background_(static_cast<uint8_t*>(malloc(SCREEN_BYTES))),
          in_place_(source_, background_) {
        fill_noise(source_, SCREEN_BYTES, 1);
        if (same) {
            memcpy(background_, source_, SCREEN_BYTES);
        } else {
            fill_noise(background_, SCREEN_BYTES, 2);
        }
    }
    ~PictureBuffers() {
        free(source_);
        free(background_);
    }
    PictureBuffers(const PictureBuffers&) = delete;
    PictureBuffers& operator=(const PictureBuffers&) = delete;

  private:
    uint8_t* source_;
    uint8_t* background_;
    ScreenPictures in_place_;
};

}  // namespace testing_support
