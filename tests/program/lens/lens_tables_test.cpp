// The lens tables and the light preview, against the figures the lens is defined by.
#include <string.h>

#include <gtest/gtest.h>

#include "program/display/display.h"
#include "program/driver/driver.h"
#include "program/lens/lens.h"

namespace {

constexpr uint8_t UNTOUCHED = 255;  // the preview shows 0..254, so 255 marks a pixel left alone
// Cell (0, 0) of the lens lies at this screen row and at the column below. The circle starts at
// cell 2, so the first painted row is 49 + 2 = 51 and the first painted column 109 + 2 = 111.
constexpr int32_t PREVIEW_ROW = 49;
constexpr int32_t PREVIEW_COLUMN = 109;
constexpr int NONE = -1;

// The index is row-major, with i the row and j the column. Nothing is range-checked here, so
// callers keep both within 0..LENS_SIZE - 1.
int32_t cell(int32_t i, int32_t j) {
    return LENS_SIZE * i + j;
}

// The test goes by the map and not by the light factor, because 128 stands in every outside cell
// and also in 129 inside ones.
bool inside(int32_t i, int32_t j) {
    return lens_map_x[cell(i, j)] != LENS_OUTSIDE;
}

uint8_t preview_pixel(int32_t i, int32_t j) {
    return screen[320 * (PREVIEW_ROW + i) + PREVIEW_COLUMN + j];
}

class LensTables : public testing::Test {
  protected:
    // The fill has to come before the build, because building the tables also paints the preview.
    // In the other order the fill would wipe out the pixels that the tests look at.
    void SetUp() override {
        memset(screen, UNTOUCHED, SCREEN_BYTES);
        lens_build_tables();
    }
};

// map_x goes with the column j and map_y with the row i: the top rim cell, row 2 and column 52,
// has map_x 52 and map_y -34.
struct TellingCell {
    const char* name;
    int32_t i, j;
    int32_t map_x, map_y;
    double shade;
    int32_t light;
    int preview;  // NONE: the preview leaves the pixel alone
};

const TellingCell TELLING_CELLS[] = {
    {"centre", 52, 52, 52, 52, 1130000, 139, 138},
    {"brightest", 20, 20, 3, 3, 6250000, 255, 254},
    {"darkest", 82, 92, 121, 103, -5017600, 1, 0},
    {"darkest transposed", 92, 82, 103, 121, -5017600, 1, 0},
    {"left rim", 52, 2, -34, 52, 2560000, 172, 171},
    {"right rim", 52, 102, 138, 52, -2560000, 56, 55},
    {"top rim", 2, 52, 52, -34, 2560000, 172, 171},
    {"near the upper left rim", 17, 17, -7, -7, 5713691.68, 243, 242},
    {"below the centre", 64, 52, 52, 65, 419833.68, 124, 123},
    {"just outside, left", 52, 1, LENS_OUTSIDE, LENS_OUTSIDE, 0, 128, NONE},
    {"just outside, upper left", 16, 16, LENS_OUTSIDE, LENS_OUTSIDE, 0, 128, NONE},
};

TEST_F(LensTables, TellingCellsHoldTheirValues) {
    for (const TellingCell& c : TELLING_CELLS) {
        SCOPED_TRACE(c.name);
        int32_t k = cell(c.i, c.j);
        EXPECT_EQ(lens_map_x[k], c.map_x);
        EXPECT_EQ(lens_map_y[k], c.map_y);
        EXPECT_NEAR(lens_shade[k], c.shade, 0.01);
        EXPECT_EQ(lens_light[k], c.light);
        EXPECT_EQ(preview_pixel(c.i, c.j), c.preview == NONE ? UNTOUCHED : c.preview);
    }
}

TEST_F(LensTables, CountsOfInsideCellsAndLightFactors) {
    int inside_cells = 0, brightest = 0, darkest = 0, neutral = 0, outside_not_128 = 0;
    int maps_out_of_range = 0;
    for (int32_t k = 0; k < LENS_CELLS; ++k) {
        if (lens_map_x[k] == LENS_OUTSIDE) {
            outside_not_128 += lens_light[k] != 128;
            continue;
        }
        ++inside_cells;
        brightest += lens_light[k] == 255;
        darkest += lens_light[k] == 1;
        neutral += lens_light[k] == 128;
        // Each coordinate is counted by itself, so one bad cell can add two. The limits are the
        // values at the rims, -34 at cell 2 and 138 at cell 102.
        maps_out_of_range += lens_map_x[k] < -34 || lens_map_x[k] > 138;
        maps_out_of_range += lens_map_y[k] < -34 || lens_map_y[k] > 138;
    }
    EXPECT_EQ(inside_cells, 7845);
    EXPECT_EQ(brightest, 25);
    EXPECT_EQ(darkest, 2);
    EXPECT_EQ(neutral, 129);
    EXPECT_EQ(outside_not_128, 0);
    EXPECT_EQ(maps_out_of_range, 0);
}

TEST_F(LensTables, MiddleRowRefractsOutwardsAndOuterRingIsOutside) {
    // The two lists mirror each other about column 52: 104 - (-34) = 138 and 104 - (-30) = 134.
    const int16_t first[] = {-34, -30, -26, -23, -20};  // columns 2..6
    const int16_t last[] = {124, 127, 130, 134, 138};   // columns 98..102
    for (int32_t n = 0; n < 5; ++n) {
        EXPECT_EQ(lens_map_x[cell(52, 2 + n)], first[n]) << "column " << 2 + n;
        EXPECT_EQ(lens_map_x[cell(52, 98 + n)], last[n]) << "column " << 98 + n;
    }
    for (int32_t a = 0; a < LENS_SIZE; ++a) {
        for (int32_t edge : {0, 1, 103, 104}) {
            EXPECT_FALSE(inside(a, edge)) << a << ", " << edge;
            EXPECT_FALSE(inside(edge, a)) << edge << ", " << a;
        }
    }
    for (int32_t edge : {2, 102}) {
        for (int32_t a = 0; a < LENS_SIZE; ++a) {
            EXPECT_EQ(inside(a, edge), a == 52) << a << ", " << edge;
            EXPECT_EQ(inside(edge, a), a == 52) << edge << ", " << a;
        }
    }
}

TEST_F(LensTables, MirrorAndTransposeSymmetry) {
    int mirror_breaks = 0, transpose_breaks = 0;
    for (int32_t i = 0; i < LENS_SIZE; ++i) {
        for (int32_t j = 0; j < LENS_SIZE; ++j) {
            // Outside cells are skipped because their marker is no coordinate to reflect. The
            // light has no such mirror rule: the left rim holds 172 and the right rim 56.
            if (inside(i, j)) {
                mirror_breaks +=
                    lens_map_x[cell(i, LENS_SIZE - 1 - j)] != 104 - lens_map_x[cell(i, j)];
            }
            // This runs over outside cells too, so the outside marks of the two maps must also be
            // transposes of each other.
            transpose_breaks += lens_map_y[cell(i, j)] != lens_map_x[cell(j, i)];
            transpose_breaks += lens_light[cell(i, j)] != lens_light[cell(j, i)];
        }
    }
    EXPECT_EQ(mirror_breaks, 0);
    EXPECT_EQ(transpose_breaks, 0);
}

// Every screen pixel: an inside cell's preview pixel shows its factor minus one, all else is left
// as it was, including the outer rows and columns of the preview's own square.
TEST_F(LensTables, PreviewCoversExactlyTheInsideCells) {
    int wrong = 0;
    // The bounds start beyond the opposite screen edges, so the first painted pixel sets all four.
    // With nothing painted they would keep these values and fail the checks below.
    int32_t top = 200, bottom = -1, left = 320, right = -1;
    for (int32_t row = 0; row < 200; ++row) {
        for (int32_t column = 0; column < 320; ++column) {
            int32_t i = row - PREVIEW_ROW;
            int32_t j = column - PREVIEW_COLUMN;
            bool in_square = i >= 0 && i < LENS_SIZE && j >= 0 && j < LENS_SIZE;
            // in_square must be tested first: screen row 0 gives i = -49, which would index in
            // front of the tables.
            bool painted = in_square && inside(i, j);
            int expected = painted ? lens_light[cell(i, j)] - 1 : UNTOUCHED;
            wrong += screen[320 * row + column] != expected;
            if (painted) {
                top = row < top ? row : top;
                bottom = row > bottom ? row : bottom;
                left = column < left ? column : left;
                right = column > right ? column : right;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(top, 51);
    EXPECT_EQ(bottom, 151);
    EXPECT_EQ(left, 111);
    EXPECT_EQ(right, 211);
}

}  // namespace
