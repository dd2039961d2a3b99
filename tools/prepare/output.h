// Writing the prepared picture so that no half-written file is ever left at the output's name.
#pragma once

#include <string>

#include "prepare/palette.h"

namespace prepare {

// Writes `picture` as a 320 x 200 8-bit BMP to a fresh file beside `path`, then renames it over
// `path`. On failure returns false with `why` set, removes the fresh file, and leaves whatever was
// at `path` as it was.
bool write_bmp_safely(const std::string& path, const IndexedPicture& picture, std::string* why);

}  // namespace prepare
