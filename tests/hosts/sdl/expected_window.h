// What a window that shows the 320 x 200 screen should hold, pixel for pixel, worked out here on
// its own from the frame and its colours, to compare a window's screenshot with.
//
//   Image expected = expected_window(indices, rgb, 960, 720, {0, 0, 960, 720});
//   std::string where;
//   EXPECT_EQ(differences(shown, expected, &where), 0) << where;
#pragma once

#include <stdint.h>

#include <string>

#include "support/x_session.h"

namespace testing_support {

struct Rect {
    int x;
    int y;
    int width;
    int height;
};

// The window of width x height with the frame (320 x 200 indices, top row first) scaled into
// `view` by nearest neighbour, each window pixel sampled at its centre, each index shown in the
// colour `rgb` (256 entries of 8-bit red, green, blue) gives it; black around the view.
Image expected_window(const uint8_t* indices, const uint8_t* rgb, int width, int height,
                      const Rect& view);
// The same with the frame of an 8-bit 320 x 200 screenshot file, as lens writes it.
Image expected_window(const Bytes& bmp, int width, int height, const Rect& view);
// How many pixels differ, with the first difference described in `where`.
int differences(const Image& shown, const Image& expected, std::string* where);

}  // namespace testing_support
