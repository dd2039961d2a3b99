// The animation: the lens moving diagonally over the picture until the left or right button.
#pragma once

#include <stdint.h>

// Where the lens square's top-left corner goes next, and its step on each axis.
struct LensMotion {
    int16_t x;
    int16_t y;
    int16_t dx;
    int16_t dy;
};

// The first frame is drawn at column 110, row 50, moving right and down.
LensMotion lens_motion_start();
// Moves by one step; a step that has left the bounds (columns 10..204, rows 10..84) is reversed,
// so the position itself goes one step past a bound before it turns.
void lens_motion_advance(LensMotion* motion);

// Builds the lens tables, then draws frame after frame, polling the mouse after each, until the
// left or the right button is down. At least one frame is drawn.
void run_animation();
