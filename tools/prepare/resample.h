// Bringing a picture of any size to the 320 x 200 screen.
//
// The screen's pixels are not square: a 4:3 display shows its 320 x 200 pixels as 320 x 240, each
// 1.2 times as tall as wide. Aspects are therefore compared with 4:3, so that a 4:3 photo fills the
// screen exactly and a circle stays round.
#pragma once

#include <vector>

#include "prepare/colour.h"
#include "prepare/options.h"
#include "prepare/picture_input.h"
#include "program/screen/screen.h"

namespace prepare {

// Which part of the picture is shown, and where on the screen; the rest of the screen is black.
struct Placement {
    double source_x = 0;  // in picture pixels, fractions allowed
    double source_y = 0;
    double source_width = 0;
    double source_height = 0;
    int screen_x = 0;  // in screen pixels
    int screen_y = 0;
    int screen_width = SCREEN_WIDTH;
    int screen_height = SCREEN_HEIGHT;
};

Placement place_picture(int width, int height, Fitting fitting);

// The largest of the reductions 2, 4 and 8 that still leaves at least twice the screen's pixels in
// each direction of the part of a width x height picture that `fitting` shows, or 1: a decoder
// that can deliver the picture that much smaller (a JPEG's) does a fraction of the work, and the
// averaging from there on still has every screen pixel cover two or more in each direction.
int reduction_for_screen(int width, int height, Fitting fitting);
// What to ask of the reader for a picture that `fitting` brings to the screen.
ReadRequest read_request_for(Fitting fitting);

// The screen's 64,000 pixels, rows top first, sRGB-coded. Transparent parts of the picture are
// shown over black, like the bars.
std::vector<Rgb8> scale_to_screen(const SourcePicture& picture, Fitting fitting);

}  // namespace prepare
