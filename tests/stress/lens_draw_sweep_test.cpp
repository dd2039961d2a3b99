// Every lens path at every corner position from well beyond the screen's left and top edges to
// well beyond its right and bottom ones, and at the extremes of int16 (lens_draw_check.h). Run
// under the sanitizers, it shows that no position makes a path touch memory outside the picture
// buffers and the frame.
#include <gtest/gtest.h>

#include "program/display/display.h"
#include "program/lens/lens_render.h"
#include "support/lens_draw_check.h"

namespace {

// Past these the square lies 95 pixels or more off the screen: nothing changes further out.
constexpr int16_t FIRST_X = -200;
constexpr int16_t LAST_X = 420;
constexpr int16_t FIRST_Y = -200;
constexpr int16_t LAST_Y = 300;
// Where sums of a corner and a cell's offset would overflow 16 bits, and a step inside them.
constexpr int16_t EXTREMES[] = {-32768, -32767, -32768 + 105, 32767 - 105, 32766, 32767};

// The rows of corners run in shards, so that CTest spreads them over the cores.
constexpr int SHARDS = 8;

class LensDrawSweep : public testing::TestWithParam<int> {
  protected:
    LensDrawCheck check;
};

TEST_P(LensDrawSweep, EveryPathDrawsOnlyItsSquareAndAsTheReferenceDoes) {
    for (int32_t y = FIRST_Y + GetParam(); y <= LAST_Y; y += SHARDS) {
        for (int32_t x = FIRST_X; x <= LAST_X; ++x) {
            std::string fault = check.at(static_cast<int16_t>(x), static_cast<int16_t>(y));
            ASSERT_EQ(fault, "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shard, LensDrawSweep, testing::Range(0, SHARDS));

class LensDrawAtExtremes : public testing::Test {
  protected:
    LensDrawCheck check;
};

TEST_F(LensDrawAtExtremes, EachCoordinateAtAnExtremeWithTheOtherAnywhere) {
    for (int16_t extreme : EXTREMES) {
        for (int32_t x = FIRST_X; x <= LAST_X; ++x) {
            ASSERT_EQ(check.at(static_cast<int16_t>(x), extreme), "");
        }
        for (int32_t y = FIRST_Y; y <= LAST_Y; ++y) {
            ASSERT_EQ(check.at(extreme, static_cast<int16_t>(y)), "");
        }
        for (int16_t other : EXTREMES) {
            ASSERT_EQ(check.at(extreme, other), "");
        }
    }
}

// The reference with one fault each, at the top-left pixel of the square's part on the screen, at
// the pixel to its left, or far away.
int32_t first_pixel_on_screen(int16_t x, int16_t y) {
    return 320 * (y > 0 ? y : 0) + (x > 0 ? x : 0);
}

void writes_next_to_the_square(int16_t x, int16_t y) {
    lens_draw_reference(x, y);
    screen[first_pixel_on_screen(x, y) - 1] ^= 1;
}

void writes_far_from_the_square(int16_t x, int16_t y) {
    lens_draw_reference(x, y);
    screen[0] ^= 1;
}

void leaves_a_pixel_unwritten(int16_t x, int16_t y) {
    uint8_t before = screen[first_pixel_on_screen(x, y)];
    lens_draw_reference(x, y);
    screen[first_pixel_on_screen(x, y)] = before;
}

void draws_a_pixel_unlike_the_reference(int16_t x, int16_t y) {
    lens_draw_reference(x, y);
    screen[first_pixel_on_screen(x, y)] ^= 0x80;
}

struct FaultCase {
    const char* name;
    LensDrawFunction draw;
    int16_t x, y;
};

const FaultCase FAULTS[] = {
    {"a write just left of the square", writes_next_to_the_square, 110, 50},
    {"a write left of a square cut by the bottom right", writes_next_to_the_square, 250, 150},
    {"a write at the screen's first pixel", writes_far_from_the_square, 110, 50},
    {"an unwritten pixel", leaves_a_pixel_unwritten, 110, 50},
    {"an unwritten pixel of a square cut by the top left", leaves_a_pixel_unwritten, -50, -60},
    {"a wrong pixel", draws_a_pixel_unlike_the_reference, 110, 50},
    {"a wrong pixel of a square cut by the bottom right", draws_a_pixel_unlike_the_reference, 250,
     150},
};

TEST(LensDrawCheckItself, ReportsAPathWithAStrayAMissingOrAWrongPixel) {
    for (const FaultCase& c : FAULTS) {
        LensDrawCheck check({{"faulty", c.draw}});
        EXPECT_EQ(check.at(c.x, c.y).rfind("faulty, ", 0), 0u) << c.name;
    }
}

}  // namespace
