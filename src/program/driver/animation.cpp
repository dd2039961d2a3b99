#include "program/driver/animation.h"

#include "program/display/display.h"
#include "program/lens/lens.h"

namespace {

constexpr int16_t START_X = 110;
constexpr int16_t START_Y = 50;
constexpr int16_t STEP = 2;
constexpr int16_t LEFT_BOUND = 10;
constexpr int16_t RIGHT_BOUND = 204;
constexpr int16_t TOP_BOUND = 10;
constexpr int16_t BOTTOM_BOUND = 84;
constexpr uint16_t LEFT_OR_RIGHT_BUTTON = 3;

void advance_axis(int16_t* position, int16_t* step, int16_t low, int16_t high) {
    *position = static_cast<int16_t>(*position + *step);
    if (*position < low || *position > high) {
        *step = static_cast<int16_t>(-*step);
    }
}

// The last poll's three words, held for the whole run like the rest of the program's state; only
// the buttons are read (bit 0 the left one, bit 1 the right one).
uint16_t mouse_buttons;
uint16_t mouse_x;
uint16_t mouse_y;

}  // namespace

LensMotion lens_motion_start() {
    return LensMotion{START_X, START_Y, STEP, STEP};
}

void lens_motion_advance(LensMotion* motion) {
    advance_axis(&motion->x, &motion->dx, LEFT_BOUND, RIGHT_BOUND);
    advance_axis(&motion->y, &motion->dy, TOP_BOUND, BOTTOM_BOUND);
}

void run_animation() {
    lens_build_tables();
    LensMotion motion = lens_motion_start();
    mouse_buttons = 0;
    do {
        lens_draw(motion.x, motion.y);
        lens_motion_advance(&motion);
        mouse_status(&mouse_buttons, &mouse_x, &mouse_y);
    } while ((mouse_buttons & LEFT_OR_RIGHT_BUTTON) == 0);
}
