// The glass figure of each palette, and the lens showing what lens-prepare wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/prepare/prepared.h"

namespace prepare_test {
namespace {

using testing_support::read_file;

class GlassFigureTest : public MadeByImageTool,
                        public testing::WithParamInterface<ImageToolPicture> {};

// A colourful picture's quantized palette, sorted by luminance, has hues side by side that have
// nothing to do with each other; the lens shows them as colour noise. The tone path does not, and a
// grey ramp changes nothing but lightness.
TEST_P(GlassFigureTest, TheTonePathIsAtLeastThreeTimesAsGlassLikeAsTheQuantizedPalette) {
    make(GetParam().command);

    double quantized = prepare_with_report({}).glass;
    double tone = prepare_with_report({"--tone"}).glass;
    double grey = prepare_with_report({"--gray"}).glass;

    EXPECT_GT(quantized, 0.015) << "the quantized palette's colour noise must show in the figure";
    EXPECT_GE(tone, 0);
    EXPECT_LE(3 * tone, quantized) << "tone " << tone << ", quantized " << quantized;
    EXPECT_GE(grey, 0);
    EXPECT_LT(grey, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(ColourfulPictures, GlassFigureTest, testing::Values(WIZARD, LOGO),
                         case_name<ImageToolPicture>);

// The lens ---------------------------------------------------------------------------------------

TEST(PrepareTest, TheLensShowsThePreparedPicture) {
    ScratchDir dir;
    write_jpeg(dir / "photo.jpg", scene(800, 600));
    ASSERT_EQ(prepare({"photo.jpg", "mine.bmp"}, dir.path()).exit_status, 0);

    RunResult lens =
        testing_support::run({LENS_EXE, "--headless", "--frames", "3", "mine.bmp"}, dir.path());

    EXPECT_EQ(lens.exit_status, 0) << lens.err;
    Bytes screenshot = read_file(dir / "screen.bmp");
    Bytes prepared = read_file(dir / "mine.bmp");
    ASSERT_EQ(screenshot.size(), BMP_BYTES);
    ASSERT_EQ(prepared.size(), BMP_BYTES);
    EXPECT_TRUE(
        std::equal(screenshot.begin() + 54, screenshot.begin() + 1078, prepared.begin() + 54))
        << "the screenshot's colour table is the prepared palette";
}

}  // namespace
}  // namespace prepare_test
