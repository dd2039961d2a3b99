// What changed on the emulated screen between two frames, as a few rectangles of screen pixels:
// what a host that keeps the picture it showed last needs to redraw. Found by comparing the
// frames, since the program may draw anywhere.
//
//   hosts::Rect parts[hosts::MAX_CHANGED_PARTS];
//   int count = hosts::changed_parts(shown, pc::frame(), parts);
//   redraw parts[0..count); then copy pc::frame() into `shown`
#pragma once

#include <stdint.h>

#include "hosts/view/viewport.h"

namespace hosts {

constexpr int MAX_CHANGED_PARTS = 8;

// Rectangles that together cover every pixel in which the 320 x 200 frames `before` and `after`
// differ: one per band of changed rows with no unchanged row between, from its leftmost change to
// its rightmost; past MAX_CHANGED_PARTS bands the last takes in all that follow. Returns how many,
// 0 for equal frames.
int changed_parts(const uint8_t* before, const uint8_t* after, Rect* parts);

}  // namespace hosts
