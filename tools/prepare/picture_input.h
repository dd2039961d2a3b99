// Reading the input picture: PNG, JPEG, GIF (its first frame), WebP and BMP, each through a decoder
// made for files from anywhere, with the size bounded before anything is decoded.
//
//   prepare::SourcePicture picture;
//   std::string why;
//   if (!prepare::read_picture("photo.jpg", {}, &picture, &why)) { say why }
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>

namespace prepare {

// The largest picture read: 128 megapixels (2^27 pixels), at most 2^20 on a side. The largest
// cameras' photos are about 102 megapixels; decoded, such a picture is 512 MiB at most. The side's
// bound keeps the scaler's tables of a very long and thin picture within about 8 MB an axis.
constexpr int64_t MAX_PICTURE_PIXELS = int64_t{1} << 27;
constexpr int64_t MAX_PICTURE_SIDE = int64_t{1} << 20;
// A file larger than this is no picture of the size above in any format read.
constexpr int64_t MAX_FILE_BYTES = int64_t{1} << 30;

// Buffers of pixels come from malloc: the decoders' own and those the page hands over alike.
struct PixelsFree {
    void operator()(uint8_t* pixels) const { free(pixels); }
};

// A decoded picture: rows top first, 4 bytes a pixel (sRGB red, green, blue, and alpha).
struct SourcePicture {
    int width = 0;
    int height = 0;
    std::unique_ptr<uint8_t, PixelsFree> rgba;
    // The size the file declares, which a reduced decode (JPEG) makes larger than width x height.
    int declared_width = 0;
    int declared_height = 0;
    // Set when the file ended or broke before its last row: what was there is the picture, the
    // rest transparent; for instance "cut short after row 1200".
    std::string damage;
    // The photo's orientation tag (EXIF's, 1 to 8) where it has turned or mirrored the stored
    // pixels into the picture above, whose sizes are then the upright ones; 1 otherwise.
    int orientation = 1;
};

// How much smaller than declared a decoder may deliver a picture of width x height: a reduction
// of 1 (none), 2, 4 or 8 on both sides. A decoder that cannot reduce ignores it.
using ReductionChoice = std::function<int(int width, int height)>;

struct ReadRequest {
    ReductionChoice reduction;  // none when empty
    // Larger pictures are refused before they are decoded; a fuzzer asks for less, to stay quick.
    int64_t max_pixels = MAX_PICTURE_PIXELS;
};

// Reads `path` (a file, a pipe or a device) into `picture`. On failure returns false and sets
// `why` to one line: the system's reason for a file that cannot be read, or what is wrong with the
// picture ("too large: 30000x30000 ...", "not a picture lens-prepare reads (a PSD file) ...").
bool read_picture(const std::string& path, const ReadRequest& request, SourcePicture* picture,
                  std::string* why);

// The same from bytes in memory; `name` only helps to tell formats without a signature apart.
bool decode_picture(const uint8_t* bytes, size_t size, const std::string& name,
                    const ReadRequest& request, SourcePicture* picture, std::string* why);

}  // namespace prepare
