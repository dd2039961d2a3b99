// The whole conversion of one picture, as `lens-prepare` runs it:
//
//   prepare::Options options;          // from parse_options
//   std::string summary, error;
//   if (!prepare::prepare_picture(options, &summary, &error)) { report error, exit 1 }
//
// It reads the input, scales it to the screen, gives it a dark-to-light palette and writes it.
#pragma once

#include <string>

#include "prepare/options.h"

namespace prepare {

// Returns true with a one-line `summary` of what was written (and a second line with the glass
// figure when asked for), or false with a one-line `error`.
// The input is never written: an output that is the same file as the input is refused.
bool prepare_picture(const Options& options, std::string* summary, std::string* error);

}  // namespace prepare
