// The decoders behind read_picture, one a format, and what they share: the size's bounds and the
// buffer every one of them fills.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "prepare/picture_input.h"

namespace prepare {

// Each takes the whole file and fills `picture`, or returns false with a one-line `why`.
bool decode_png(const uint8_t* bytes, size_t size, const ReadRequest& request,
                SourcePicture* picture, std::string* why);
bool decode_jpeg(const uint8_t* bytes, size_t size, const ReadRequest& request,
                 SourcePicture* picture, std::string* why);
bool decode_gif(const uint8_t* bytes, size_t size, const ReadRequest& request,
                SourcePicture* picture, std::string* why);
bool decode_webp(const uint8_t* bytes, size_t size, const ReadRequest& request,
                 SourcePicture* picture, std::string* why);
bool decode_bmp(const uint8_t* bytes, size_t size, const ReadRequest& request,
                SourcePicture* picture, std::string* why);
// A PNG from its first `size` bytes, already read, and the rest of it from `rest`.
bool decode_png_stream(const uint8_t* start, size_t size, FILE* rest, const ReadRequest& request,
                       SourcePicture* picture, std::string* why);

// Whether a picture of the declared size may be read: not empty, within the bounds.
bool declared_size_allowed(int64_t width, int64_t height, const ReadRequest& request,
                           std::string* why);

// The size a BMP's header declares, its height made positive; false when the header is not all
// there or not a BMP's.
bool bmp_declared_size(const uint8_t* bytes, size_t size, int64_t* width, int64_t* height);

// Sets the declared size and allocates a width x height picture, all transparent black, so that
// rows a damaged file never reaches are defined. False with `why` when memory runs out.
bool allocate_picture(int declared_width, int declared_height, int width, int height,
                      SourcePicture* picture, std::string* why);

// What a picture that ended early says of itself; `rows` is how many rows were decoded.
std::string cut_short_after(int64_t rows);

}  // namespace prepare
