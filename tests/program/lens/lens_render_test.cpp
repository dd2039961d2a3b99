// The lens renderer: the pixels a frame must show, cells off the screen, and every fast path held
// bit for bit to the reference loop.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program/display/display.h"
#include "program/driver/animation.h"
#include "program/driver/driver.h"
#include "program/lens/lens.h"
#include "program/lens/lens_render.h"
#include "support/lens_pictures.h"

namespace {

using testing_support::fill_noise;
using testing_support::PictureBuffers;

constexpr int32_t CYCLE_FRAMES = 2574;
constexpr int32_t OFF = -1;  // no sample pixel to set: the case samples off the picture

int32_t cell(int32_t i, int32_t j) {
    return LENS_SIZE * i + j;
}

std::vector<LensRenderPath> all_paths() {
    const LensRenderPath* paths;
    int32_t count = lens_render_paths(&paths);
    return std::vector<LensRenderPath>(paths, paths + count);
}

std::vector<LensRenderPath> fast_paths() {
    std::vector<LensRenderPath> paths = all_paths();
    paths.erase(paths.begin());
    return paths;
}

class LensRender : public testing::Test {
  protected:
    void SetUp() override {
        lens_build_tables();
        fill_noise(screen, SCREEN_BYTES, 3);
    }
    PictureBuffers pictures;
};

TEST_F(LensRender, EveryPathThisMachineAffordsIsOffered) {
    std::vector<std::string> names;
    for (const LensRenderPath& path : all_paths()) {
        names.push_back(path.name);
    }
    std::vector<std::string> expected = {"reference", "scalar"};
#if LENS_X86_SIMD
    if (lens_cpu_has_ssse3()) {
        expected.push_back("ssse3");
    }
    if (lens_cpu_has_ssse3() && lens_cpu_has_avx2()) {
        expected.push_back("avx2");
    }
#endif
    EXPECT_EQ(names, expected);
}

struct PixelCase {
    const char* name;
    int16_t x, y;                // the square's corner
    int32_t sample_x, sample_y;  // the picture pixel the cell samples, or OFF
    uint8_t sample;
    int32_t screen_x, screen_y;  // where the cell shows
    uint8_t expected;
};

const PixelCase PIXEL_CASES[] = {
    {"centre cell, index 200", 110, 50, 162, 102, 200, 162, 102, 185},
    {"centre cell, index 20 darkens below 0", 110, 50, 162, 102, 20, 162, 102, 0},
    {"brightest cell clamps 476 to 255", 110, 50, 113, 53, 255, 130, 70, 255},
    {"brightest cell on index 100", 110, 50, 113, 53, 100, 130, 70, 167},
    {"darkest cell on index 255", 110, 50, 231, 153, 255, 202, 132, 0},
    {"other darkest cell on index 255", 110, 50, 213, 171, 255, 192, 142, 0},
    {"left rim at column 8 samples off the picture", 8, 50, OFF, OFF, 0, 10, 102, 102},
    {"top rim at row 8 samples off the picture", 110, 8, OFF, OFF, 0, 162, 10, 102},
    {"bottom rim at row 86 samples off the picture", 110, 86, OFF, OFF, 0, 162, 188, 11},
    {"right rim at column 206 samples off the picture", 206, 50, OFF, OFF, 0, 308, 102, 11},
};

TEST_F(LensRender, CellsShowTheirLitSamples) {
    for (const LensRenderPath& path : all_paths()) {
        for (const PixelCase& c : PIXEL_CASES) {
            SCOPED_TRACE(std::string(path.name) + ": " + c.name);
            if (c.sample_x != OFF) {
                source_picture[320 * c.sample_y + c.sample_x] = c.sample;
            }
            path.draw(c.x, c.y);
            EXPECT_EQ(screen[320 * c.screen_y + c.screen_x], c.expected);
        }
    }
}

TEST_F(LensRender, FactorOneTakesThirtyTwoOffTheIndex) {
    int32_t k = 0;
    while (lens_map_x[k] == LENS_OUTSIDE || lens_light[k] != 128) {
        ++k;
    }
    const int16_t x = 110, y = 50;
    int32_t screen_at = 320 * (y + k / LENS_SIZE) + x + k % LENS_SIZE;
    int32_t sample_at = 320 * (y + lens_map_y[k]) + x + lens_map_x[k];
    const uint8_t samples[] = {0, 32, 33, 100, 255};
    const uint8_t shown[] = {0, 0, 1, 68, 223};
    for (const LensRenderPath& path : all_paths()) {
        for (int n = 0; n < 5; ++n) {
            source_picture[sample_at] = samples[n];
            path.draw(x, y);
            EXPECT_EQ(screen[screen_at], shown[n]) << path.name << ", index " << int{samples[n]};
        }
    }
}

TEST_F(LensRender, CellsOutsideTheDiscShowTheBackground) {
    const int16_t corners[][2] = {{110, 50}, {8, 8}, {206, 86}, {0, 0}, {215, 95}, {1, 94}};
    for (const LensRenderPath& path : all_paths()) {
        for (const auto& corner : corners) {
            path.draw(corner[0], corner[1]);
            int wrong = 0;
            for (int32_t k = 0; k < LENS_CELLS; ++k) {
                if (lens_map_x[k] == LENS_OUTSIDE) {
                    int32_t p = 320 * (corner[1] + k / LENS_SIZE) + corner[0] + k % LENS_SIZE;
                    wrong += screen[p] != background[p];
                }
            }
            EXPECT_EQ(wrong, 0) << path.name << " at " << corner[0] << ", " << corner[1];
        }
    }
}

// What the pixel at (column, row) must show after a frame at (x, y), or -1 where the frame must
// leave the screen alone: the lens's rule, cell by cell, with cells off the screen left out.
int expected_pixel(int32_t x, int32_t y, int32_t column, int32_t row) {
    int32_t i = row - y;
    int32_t j = column - x;
    if (i < 0 || i >= LENS_SIZE || j < 0 || j >= LENS_SIZE) {
        return -1;
    }
    int32_t k = cell(i, j);
    if (lens_map_x[k] == LENS_OUTSIDE) {
        return background[320 * row + column];
    }
    int32_t sx = x + lens_map_x[k];
    int32_t sy = y + lens_map_y[k];
    bool on_picture = sx >= 0 && sx < 320 && sy >= 0 && sy < 200;
    int32_t sample = on_picture ? source_picture[320 * sy + sx] : 100;
    int32_t n = ((sample * lens_light[k]) >> 7) - 32;
    return n > 255 ? 255 : n < 0 ? 0 : n;
}

// Positions at, next to and far past every edge of the screen, and the corners they make.
TEST_F(LensRender, SquaresPartlyOrWhollyOffTheScreenAreClipped) {
    const int16_t xs[] = {-32768, -105, -104, -60, -1,  0,   1,    34,
                          181,    214,  215,  216, 319, 320, 32767};
    const int16_t ys[] = {-32768, -105, -104, -50, -1, 0, 1, 61, 62, 95, 96, 199, 200, 32767};
    std::vector<uint8_t> noise(SCREEN_BYTES);
    fill_noise(noise.data(), noise.size(), 4);
    for (const LensRenderPath& path : all_paths()) {
        for (int16_t x : xs) {
            for (int16_t y : ys) {
                memcpy(screen, noise.data(), SCREEN_BYTES);
                path.draw(x, y);
                int wrong = 0;
                for (int32_t row = 0; row < 200; ++row) {
                    for (int32_t column = 0; column < 320; ++column) {
                        int expected = expected_pixel(x, y, column, row);
                        int32_t p = 320 * row + column;
                        wrong += screen[p] != (expected < 0 ? noise[p] : expected);
                    }
                }
                ASSERT_EQ(wrong, 0) << path.name << " at " << x << ", " << y;
            }
        }
    }
}

struct Corner {
    int16_t x, y;
};

// Draws each corner with the reference and with `path` on the same fresh noise, so that any pixel
// a fast path writes in excess or leaves out differs from what the reference leaves there.
void expect_like_the_reference(const LensRenderPath& path, const std::vector<Corner>& corners,
                               const char* what) {
    std::vector<uint8_t> noise(2 * SCREEN_BYTES);
    fill_noise(noise.data(), noise.size(), 5);
    std::vector<uint8_t> expected(SCREEN_BYTES);
    for (size_t n = 0; n < corners.size(); ++n) {
        const Corner& at = corners[n];
        const uint8_t* before = noise.data() + n * 7919 % SCREEN_BYTES;
        memcpy(screen, before, SCREEN_BYTES);
        lens_draw_reference(at.x, at.y);
        memcpy(expected.data(), screen, SCREEN_BYTES);
        memcpy(screen, before, SCREEN_BYTES);
        path.draw(at.x, at.y);
        int32_t p = 0;
        while (p < SCREEN_BYTES && screen[p] == expected[p]) {
            ++p;
        }
        ASSERT_EQ(p, SCREEN_BYTES)
            << path.name << ", " << what << " " << n + 1 << " at " << at.x << ", " << at.y
            << ": first difference at column " << p % 320 << ", row " << p / 320;
    }
}

TEST_F(LensRender, FastPathsMatchTheReferenceOverAWholeCycle) {
    std::vector<Corner> cycle;
    LensMotion motion = lens_motion_start();
    for (int32_t frame = 1; frame <= CYCLE_FRAMES; ++frame) {
        cycle.push_back({motion.x, motion.y});
        lens_motion_advance(&motion);
    }
    for (const LensRenderPath& path : fast_paths()) {
        expect_like_the_reference(path, cycle, "frame");
    }
}

// The squares on the screen whose samples reach farthest past the picture, where a window may
// lie before the start or past the end of the picture buffer: every corner position within 8 of
// the screen's corners, and a coarse grid over all the rest.
TEST_F(LensRender, FastPathsMatchTheReferenceNearTheEdges) {
    std::vector<Corner> corners;
    for (int16_t x = 0; x <= 215; ++x) {
        for (int16_t y = 0; y <= 95; ++y) {
            bool near_corner = (x < 8 || x > 207) && (y < 8 || y > 87);
            if (near_corner || (x % 5 == 0 && y % 5 == 0)) {
                corners.push_back({x, y});
            }
        }
    }
    for (const LensRenderPath& path : fast_paths()) {
        expect_like_the_reference(path, corners, "position");
    }
}

}  // namespace
