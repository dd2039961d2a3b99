// Writing the prepared picture so that no half-written file is ever left at the output's name.
#pragma once

#include <string>

#include "prepare/palette.h"

namespace prepare {

// Writes `picture` as a 320 x 200 8-bit BMP to `path` by the rules of files::OutputFile: a fresh
// file beside it renamed over it once whole, a device or FIFO written straight, a link's target
// written and the link kept. On failure returns false with the system's reason in `why`, and
// leaves whatever was at `path` as it was.
bool write_bmp_safely(const std::string& path, const IndexedPicture& picture, std::string* why);

}  // namespace prepare
