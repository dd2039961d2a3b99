// A photo's orientation as its camera tagged it (EXIF's Orientation, 1 to 8): phones store a
// portrait photo as landscape pixels and the tag that turns them upright.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "prepare/picture_input.h"

namespace prepare {

// The Orientation tag of an EXIF block (a JPEG's APP1 segment, "Exif\0\0" and its TIFF structure),
// read by libexif; 1 (as stored) where there is none or it is out of range.
int exif_orientation(const uint8_t* block, size_t size);

// Whether the orientation swaps the picture's width and height (those that turn it a quarter).
bool turns_sideways(int orientation);

// Turns and mirrors `picture` as `orientation` says, its declared size with it. False with `why`
// when memory runs out.
bool make_upright(int orientation, SourcePicture* picture, std::string* why);

}  // namespace prepare
