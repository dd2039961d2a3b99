// lens-prepare's palettes: the quantized colours, the ramps and the tone path, each dark to light,
// dithered unless told not to, and each pixel mapped so that the picture keeps its look.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/prepare/prepared.h"

namespace prepare_test {
namespace {

TEST(PrepareTest, DithersUnlessToldNot) {
    ScratchDir dir;
    write_png(dir / "in.png", scene(640, 480));
    ASSERT_EQ(prepare({"in.png", "dithered.bmp"}, dir.path()).exit_status, 0);
    ASSERT_EQ(prepare({"--no-dither", "in.png", "plain.bmp"}, dir.path()).exit_status, 0);

    int dithered = index_changes(read_prepared(dir / "dithered.bmp"));
    int plain = index_changes(read_prepared(dir / "plain.bmp"));

    // Dithering mixes entries within smooth areas, so the index changes far more often along a row
    // than where equal colours share one entry.
    EXPECT_GT(dithered, 2 * plain) << "dithered " << dithered << ", plain " << plain;
}

TEST(PrepareTest, FewColoursSpreadOverTheWholePalette) {
    // Two colours at indices 0 and 1 would leave the lens nothing to brighten: white would sink
    // to black under it. Spread, black is 0 and white 255.
    ScratchDir dir;
    // The two pixels read below lie well to either side of the edge between the halves, so scaling
    // cannot blend them.
    write_png(dir / "halves.png",
              make_image(640, 480, [](int x, int) { return x < 320 ? BLACK : WHITE; }));

    ASSERT_EQ(prepare({"halves.png", "out.bmp"}, dir.path()).exit_status, 0);

    Prepared prepared = read_prepared(dir / "out.bmp");
    expect_screen_bmp(prepared);
    EXPECT_EQ(prepared.index(10, 100), 0);
    EXPECT_EQ(prepared.index(310, 100), 255);
    EXPECT_EQ(prepared.entry(0), BLACK);
    EXPECT_EQ(prepared.entry(255), WHITE);
}

// Ramps ------------------------------------------------------------------------------------------

struct Ramp {
    const char* name;
    std::vector<std::string> options;
    // Some entry must come within 1 of this in each channel, which leaves room for rounding; for
    // the grey ramp it is entry 128 itself.
    Rgb passes_through;
    bool grey;  // entry i must be (i, i, i)
};

void PrintTo(const Ramp& row, std::ostream* out) {
    *out << row.name;
}

class RampTest : public testing::TestWithParam<Ramp> {};

TEST_P(RampTest, MapsEveryPixelByItsLightness) {
    const Ramp& ramp = GetParam();
    ScratchDir dir;
    Image source = scene(640, 480);
    write_png(dir / "in.png", source);
    // A copy, since the parameter is const and the file names have to follow the options.
    std::vector<std::string> args = ramp.options;
    args.insert(args.end(), {"in.png", "out.bmp"});

    ASSERT_EQ(prepare(args, dir.path()).exit_status, 0);

    Prepared prepared = read_prepared(dir / "out.bmp");
    expect_screen_bmp(prepared);
    // Stops the test here, as read_prepared returns no pixels for a file it does not recognise and
    // the loops below read all of them.
    ASSERT_EQ(prepared.pixels.size(), static_cast<size_t>(WIDTH * HEIGHT));
    EXPECT_EQ(prepared.entry(0), BLACK);
    EXPECT_EQ(prepared.entry(255), WHITE);
    bool found = false;
    for (int i = 0; i < 256; ++i) {
        Rgb e = prepared.entry(i);
        Rgb c = ramp.passes_through;
        found = found || (abs(e.r - c.r) <= 1 && abs(e.g - c.g) <= 1 && abs(e.b - c.b) <= 1);
        if (ramp.grey) {
            EXPECT_TRUE(e.r == i && e.g == i && e.b == i) << "entry " << i;
        }
    }
    EXPECT_TRUE(found) << "the ramp must pass through its colour";
    // The source is exactly 4:3, so the whole picture and its middle crop are the same area here.
    Image reference = reference_screen(source, whole(source));
    double error = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            error += fabs(lightness(prepared.at(x, y)) - lightness(reference.at(x, y)));
        }
    }
    // This is a mean over the screen, in steps of the 0 to 255 lightness scale; single pixels may
    // miss by more, as dithered ones do.
    EXPECT_LT(error / (WIDTH * HEIGHT), 1.5);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RampTest,
    testing::Values(Ramp{"gray", {"--gray"}, {128, 128, 128}, true},
                    Ramp{"orange", {"--ramp", "255,128,0"}, {255, 128, 0}, false},
                    Ramp{"dark_blue", {"--ramp=20,30,120"}, {20, 30, 120}, false}),
    case_name<Ramp>);

// MadeByImageTool is already a GoogleTest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second testing::Test base.
class TonePathTest : public MadeByImageTool,
                     public testing::WithParamInterface<ImageToolPicture> {};

TEST_P(TonePathTest, RunsDarkToLightWithThePicturesColourAtEachLightness) {
    Image source = make(GetParam().command);
    // A picture that could not be made has nothing to compare with, so the test ends before
    // reference_screen reads from it.
    ASSERT_GT(source.width, 0);

    Report report = prepare_with_report({"--tone"});

    const Prepared& prepared = report.prepared;
    expect_screen_bmp(prepared);
    ASSERT_EQ(prepared.pixels.size(), static_cast<size_t>(WIDTH * HEIGHT));
    EXPECT_EQ(prepared.entry(0), BLACK);
    EXPECT_EQ(prepared.entry(255), WHITE);
    for (int i = 0; i < 256; ++i) {
        // Entry i should have lightness i; channels are whole numbers, so a coloured entry can
        // only come close.
        EXPECT_NEAR(lightness(prepared.entry(i)), i, 1.0) << "entry " << i;
    }
    // In every stretch of lightness that the picture has much of, the prepared pixels have the
    // mean hue and saturation of the picture's; smoothed along the path, not exactly.
    Image reference = reference_screen(source, middle(source));
    // Sixteen bands of 16 steps: lightness 200 falls in band 200 / 16 = 12, and 255 in band 15,
    // the last.
    constexpr int BAND = 16;
    Mean wanted[256 / BAND];
    Mean got[256 / BAND];
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            double level = lightness(reference.at(x, y));
            int band = std::min(255 / BAND, static_cast<int>(level) / BAND);
            wanted[band].add(oklab(reference.at(x, y)));
            // The prepared pixel goes into the band of the reference pixel, not that of its own
            // lightness. Both means then cover the same places, even where dithering pushes a
            // pixel over a band's border.
            got[band].add(oklab(prepared.at(x, y)));
        }
    }
    for (int band = 0; band < 256 / BAND; ++band) {
        // Bands with less than a fiftieth of the screen are left out: a few pixels make no steady
        // mean, and an empty band has none to divide by.
        if (wanted[band].count < WIDTH * HEIGHT / 50) {
            continue;
        }
        Lab w = wanted[band].value();
        Lab g = got[band].value();
        // Only a and b are compared, which hold hue and saturation; lightness is left out on
        // purpose, having been checked entry by entry above.
        EXPECT_LT(hypot(w.a - g.a, w.b - g.b), 0.04)
            << "lightness " << band * BAND << ".." << band * BAND + BAND - 1 << ": picture (" << w.a
            << ", " << w.b << "), prepared (" << g.a << ", " << g.b << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, TonePathTest,
                         testing::Values(ROSE, WIZARD, LOGO, PLASMA, SUNSET_GRADIENT),
                         case_name<ImageToolPicture>);

TEST_F(MadeByImageTool, ASunsetKeepsItsColours) {
    Image source = make(SUNSET);
    ASSERT_EQ(source.width, 320);

    Prepared prepared = prepare_with_report({"--tone"}).prepared;

    ASSERT_EQ(prepared.pixels.size(), static_cast<size_t>(WIDTH * HEIGHT));
    Image reference = reference_screen(source, whole(source));
    // Night, sky, glow and horizon, as bands of rows.
    constexpr int BANDS = 4;
    // Band y * 4 / HEIGHT: with 200 rows, row 49 is the last of band 0 and row 50 the first of
    // band 1.
    Mean wanted[BANDS];
    Mean got[BANDS];
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            wanted[y * BANDS / HEIGHT].add(oklab(reference.at(x, y)));
            got[y * BANDS / HEIGHT].add(oklab(prepared.at(x, y)));
        }
    }
    for (int band = 0; band < BANDS; ++band) {
        // Unlike the check by lightness bands, this distance includes lightness as well as a and
        // b.
        EXPECT_LT(distance(wanted[band].value(), got[band].value()), 0.02) << "band " << band;
    }
    double night = hue_degrees(got[0].value());
    double horizon = hue_degrees(got[BANDS - 1].value());
    // A ramp through a single colour would give both ends much the same hue; more than a quarter
    // turn between them shows that the path changes colour on its way up.
    EXPECT_GT(hue_apart(night, horizon), 90) << "night " << night << ", horizon " << horizon;
}

// Without any hue in the picture, only lightness is left to the path, so the entries must be exact
// greys, not just within a step of their lightness.
TEST_F(MadeByImageTool, AGreyPictureGivesAGreyRamp) {
    make("convert -size 320x240 gradient:black-white in.png");

    Report report = prepare_with_report({"--tone"});

    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(report.prepared.entry(i), (Rgb{i, i, i})) << "entry " << i;
    }
    EXPECT_GE(report.glass, 0);
    EXPECT_LT(report.glass, 1e-4);
}

// Flat patches of colours whose lightness falls between two entries: mapped plainly, each patch is
// one entry; dithered, the lightness each pixel misses by is carried on to its neighbours, and the
// patch's mean lightness is its colour's.
TEST(PrepareTest, ToneDithersUnlessToldNot) {
    // The patches differ in hue as well as lightness, so the result does not hang on one part of
    // the path.
    const Rgb patches[] = {{180, 90, 40}, {60, 120, 200}, {230, 200, 140}, {90, 40, 110}};
    ScratchDir dir;
    // 120 of 480 rows each: 50 whole screen rows.
    write_png(dir / "in.png", make_image(640, 480, [&](int, int y) { return patches[y / 120]; }));
    ASSERT_EQ(prepare({"--tone", "in.png", "dithered.bmp"}, dir.path()).exit_status, 0);
    ASSERT_EQ(prepare({"--tone", "--no-dither", "in.png", "plain.bmp"}, dir.path()).exit_status, 0);

    Prepared dithered = read_prepared(dir / "dithered.bmp");
    Prepared plain = read_prepared(dir / "plain.bmp");
    ASSERT_EQ(dithered.pixels.size(), static_cast<size_t>(WIDTH * HEIGHT));
    ASSERT_EQ(plain.pixels.size(), static_cast<size_t>(WIDTH * HEIGHT));
    // Changes are counted along rows only, so the borders between patches, which run across the
    // screen, add nothing and the plain count must be exactly 0.
    EXPECT_EQ(index_changes(plain), 0);
    // At least one pixel in twenty must differ from its left neighbour, so a few stray changes are
    // not taken for dithering.
    EXPECT_GT(index_changes(dithered), WIDTH * HEIGHT / 20);
    for (int patch = 0; patch < 4; ++patch) {
        double mean = 0;
        // Patch 1, for example, covers screen rows 50 to 99.
        for (int y = patch * 50; y < patch * 50 + 50; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                mean += lightness(dithered.at(x, y));
            }
        }
        mean /= 50 * WIDTH;
        // The tolerance is far below the spacing of the entries, about 1, so only a mixture of
        // entries can be expected to meet it for all four colours.
        EXPECT_NEAR(mean, lightness(patches[patch]), 0.05) << "patch " << patch;
    }
}

// Checks the singular too. The comma and blank before the 1 keep a larger number ending in 1 from
// matching.
TEST(PrepareTest, OneColourIsCountedAsOne) {
    ScratchDir dir;
    write_png(dir / "red.png", make_image(64, 48, [](int, int) { return Rgb{200, 0, 0}; }));

    RunResult result = prepare({"red.png", "out.bmp"}, dir.path());

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find(", 1 colour spread dark to light,"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace prepare_test
