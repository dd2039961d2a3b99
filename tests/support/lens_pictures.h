// Test helpers for the lens: the two picture buffers the renderer reads, filled with noise, and
// noise for the screen, so that a stray or a missing write shows.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "program/driver/driver.h"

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

// Installs `source_picture` and `background` as exactly 64,000-byte heap blocks, so that the
// address sanitizer sees any access past them, and removes them again at the end.
class PictureBuffers {
  public:
    // Two different noise pictures unless `same` is set: a path that reads the wrong buffer shows.
    explicit PictureBuffers(bool same = false) {
        source_picture = static_cast<uint8_t*>(malloc(SCREEN_BYTES));
        background = static_cast<uint8_t*>(malloc(SCREEN_BYTES));
        fill_noise(source_picture, SCREEN_BYTES, 1);
        if (same) {
            memcpy(background, source_picture, SCREEN_BYTES);
        } else {
            fill_noise(background, SCREEN_BYTES, 2);
        }
    }
    ~PictureBuffers() {
        free(source_picture);
        free(background);
        source_picture = nullptr;
        background = nullptr;
    }
    PictureBuffers(const PictureBuffers&) = delete;
    PictureBuffers& operator=(const PictureBuffers&) = delete;
};

}  // namespace testing_support
