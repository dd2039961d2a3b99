// Reading the input picture in any format the stb image loader knows.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

namespace prepare {

// Releases a buffer that the decoder allocated.
struct DecoderFree {
    void operator()(uint8_t* pixels) const;
};

// A decoded picture: rows top first, 4 bytes a pixel (sRGB red, green, blue, and alpha). The
// decoder's own buffer is kept: a photo's pixels are tens of megabytes, not worth a copy.
struct SourcePicture {
    int width = 0;
    int height = 0;
    std::unique_ptr<uint8_t, DecoderFree> rgba;
};

// Reads `path` into `picture`. On failure returns false and sets `why` to a short reason: the
// system's for a file that cannot be opened, the decoder's for one it cannot decode.
bool read_picture(const std::string& path, SourcePicture* picture, std::string* why);

}  // namespace prepare
