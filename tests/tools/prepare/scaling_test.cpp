// lens-prepare's scaling: a picture of any size and shape brought to the screen, its fine detail
// averaged in linear light, and the part of it that each fitting shows.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "prepare/resample.h"
#include "tools/prepare/prepared.h"

namespace prepare_test {
namespace {

// Round trips ------------------------------------------------------------------------------------

enum class Format { png, jpeg };

// A source of the given size is written in the given format, run through the tool with the
// options, and compared with a reference made from the same file.
struct RoundTrip {
    const char* name;
    Format format;
    int width;
    int height;
    std::vector<std::string> options;
    // Has to agree with the options: the default fitting crops a picture that is not 4:3, while
    // --stretch shows the whole of it.
    bool cropped;  // the reference is the 4:3 middle rather than the whole picture
};

void PrintTo(const RoundTrip& row, std::ostream* out) {
    *out << row.name;
}

class RoundTripTest : public testing::TestWithParam<RoundTrip> {};

// The reference is built from the decoded input file, not from the scene it was made from, so what
// JPEG compression changes is not held against the tool.
TEST_P(RoundTripTest, WritesAScreenBmpThatLooksLikeTheSource) {
    const RoundTrip& trip = GetParam();
    ScratchDir dir;
    fs::path input = dir / (trip.format == Format::png ? "in.png" : "in.jpg");
    Image source = scene(trip.width, trip.height);
    if (trip.format == Format::png) {
        write_png(input, source);
    } else {
        write_jpeg(input, source);
    }
    std::vector<std::string> args = trip.options;
    // Options go before the two file names. The input is given by its path in the scratch folder,
    // while out.bmp is relative and lands there because the run starts in that folder.
    args.insert(args.end(), {input.string(), "out.bmp"});

    RunResult result = prepare(args, dir.path());

    ASSERT_EQ(result.exit_status, 0) << result.err;
    // Success means one summary line that names the output, and silence on standard error.
    EXPECT_EQ(line_count(result.out), 1) << result.out;
    EXPECT_NE(result.out.find("out.bmp"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
    Prepared prepared = read_prepared(dir / "out.bmp");
    expect_screen_bmp(prepared);
    // Prepared::index does not check its bounds, so the test must stop here if the pixel count is
    // wrong, before anything reads by position.
    ASSERT_EQ(prepared.pixels.size(), static_cast<size_t>(WIDTH * HEIGHT));
    Image decoded = decode(input);
    // For the 640 x 480 rows both crops are the same, as the picture is already 4:3. For 1000 x
    // 500 the middle is about 667 columns wide, and for 300 x 700 it is 225 rows high.
    Image reference = reference_screen(decoded, trip.cropped ? middle(decoded) : whole(decoded));
    std::array<double, 3> error = mean_error(prepared, reference);
    for (int c = 0; c < 3; ++c) {
        // Each channel is held to the limit on its own, so a tint in one cannot be hidden by the
        // other two.
        EXPECT_LT(error[static_cast<size_t>(c)], 8.0) << "channel " << c;
    }
}

// The sizes cover shrinking and enlarging. At 100 x 75 a screen pixel spans only 0.31 of a picture
// column, so the reference often has no pixel centre in its footprint and takes the pixel under
// the centre instead.
INSTANTIATE_TEST_SUITE_P(
    Pictures, RoundTripTest,
    testing::Values(RoundTrip{"png", Format::png, 640, 480, {}, false},
                    RoundTrip{"jpeg", Format::jpeg, 640, 480, {}, false},
                    RoundTrip{"undithered", Format::png, 640, 480, {"--no-dither"}, false},
                    RoundTrip{"wide_jpeg_cropped", Format::jpeg, 1000, 500, {}, true},
                    RoundTrip{"tall_png_cropped", Format::png, 300, 700, {}, true},
                    RoundTrip{"wide_png_stretched", Format::png, 900, 400, {"--stretch"}, false},
                    RoundTrip{"small_png_enlarged", Format::png, 100, 75, {}, false},
                    // Decoded at a quarter of its size on each side, still twice the screen's.
                    RoundTrip{"large_jpeg_reduced", Format::jpeg, 2600, 1950, {}, false}),
    case_name<RoundTrip>);

TEST(PrepareTest, FineDetailAveragesToItsMeanLight) {
    // Lines one pixel wide, four to a screen column: sampling would show stripes or a flat black
    // or white, averaging coded values a grey of 128; their light mixes to the grey of half
    // luminance.
    ScratchDir dir;
    // 1280 x 960 is 4:3, so nothing is cropped, and each screen column covers exactly two black
    // and two white lines.
    write_png(dir / "lines.png",
              make_image(1280, 960, [](int x, int) { return x % 2 ? WHITE : BLACK; }));

    ASSERT_EQ(prepare({"--gray", "lines.png", "out.bmp"}, dir.path()).exit_status, 0);

    Prepared prepared = read_prepared(dir / "out.bmp");
    ASSERT_EQ(prepared.pixels.size(), static_cast<size_t>(WIDTH * HEIGHT));
    // Half of full luminance is coded as about 187.5 in sRGB, well away from the 128 that
    // averaging coded values would give.
    double half_light = encode_srgb255(0.5);
    int worst = 0;
    for (uint8_t index : prepared.pixels) {
        // Under --gray the index stands for the grey level. The distance is rounded to a whole
        // number: 187, 188 and 189 come to 1 or less, while 186 is 1.5 off, becomes 2 and fails.
        worst = std::max(worst, static_cast<int>(fabs(index - half_light) + 0.5));
    }
    EXPECT_LE(worst, 1) << "expected every pixel near " << half_light;
}

// Fitting ----------------------------------------------------------------------------------------

enum class Tone { black, grey, green, blue, other };

// Sorts a colour into a named tone by the sum of its channel differences. The closest two named
// colours are 200 apart, so with a limit of 40 a colour can match no more than one, and their
// order in the table does not matter. A mixture, as at the edge of a band, comes out as other,
// which no row expects.
Tone tone_of(Rgb c) {
    struct Named {
        Tone tone;
        Rgb colour;
    };
    const Named tones[] = {{Tone::black, {0, 0, 0}},
                           {Tone::grey, {128, 128, 128}},
                           {Tone::green, {0, 200, 0}},
                           {Tone::blue, {0, 0, 200}}};
    for (const Named& named : tones) {
        if (abs(c.r - named.colour.r) + abs(c.g - named.colour.g) + abs(c.b - named.colour.b) <
            40) {
            return named.tone;
        }
    }
    return Tone::other;
}

// Grey, with green bands on the left and right eighths and blue on the top and bottom eighths.
Image framed(int width, int height) {
    // The sizes are captured by value. The side bands are tested first, so the corners are green.
    // At 800 x 400 green covers columns 0 to 99 and 700 to 799, and blue covers rows 0 to 49 and
    // 350 to 399 between them.
    return make_image(width, height, [=](int x, int y) {
        if (x < width / 8 || x >= width - width / 8) {
            return Rgb{0, 200, 0};
        }
        if (y < height / 8 || y >= height - height / 8) {
            return Rgb{0, 0, 200};
        }
        return Rgb{128, 128, 128};
    });
}

// A position on the 320 x 200 screen, not in the source picture, with the tone that must be seen
// there.
struct TellingPixel {
    int x;
    int y;
    Tone tone;
};

// A table row, distinct from the enum prepare::Fitting, which is written with its namespace
// further down.
struct Fitting {
    const char* name;
    int width;
    int height;
    const char* option;  // null for the default
    std::vector<TellingPixel> pixels;
};

void PrintTo(const Fitting& row, std::ostream* out) {
    *out << row.name;
}

class FittingTest : public testing::TestWithParam<Fitting> {};

TEST_P(FittingTest, ShowsThePartOfThePictureItShould) {
    const Fitting& fitting = GetParam();
    ScratchDir dir;
    write_png(dir / "in.png", framed(fitting.width, fitting.height));
    std::vector<std::string> args{"in.png", "out.bmp"};
    // Null has to be tested first, because a std::string cannot be built from a null pointer.
    if (fitting.option) {
        args.insert(args.begin(), fitting.option);
    }

    ASSERT_EQ(prepare(args, dir.path()).exit_status, 0);

    Prepared prepared = read_prepared(dir / "out.bmp");
    expect_screen_bmp(prepared);
    ASSERT_EQ(prepared.pixels.size(), static_cast<size_t>(WIDTH * HEIGHT));
    for (const TellingPixel& pixel : fitting.pixels) {
        // The points lie close to either side of an edge. In wide_stretch a screen column is 2.5
        // picture columns, so column 35 falls near 89, inside the green 100, and column 45 near
        // 114, in the grey. In wide_cover the crop starts near column 133, past the green band. In
        // tall_cover it spans rows 200 to 439, between the blue bands of 80 rows.
        EXPECT_EQ(tone_of(prepared.at(pixel.x, pixel.y)), pixel.tone)
            << "at " << pixel.x << "," << pixel.y;
    }
}

// A 2:1 picture is 800 x 400; shown as 4:3 its middle 533 columns fill the screen, or all of it
// fills 133 rows from row 33. A 1:2 picture, 320 x 640: its middle 240 rows, or 120 columns from
// column 100.
INSTANTIATE_TEST_SUITE_P(Modes, FittingTest,
                         testing::Values(Fitting{"wide_cover",
                                                 800,
                                                 400,
                                                 nullptr,
                                                 {{5, 100, Tone::grey},
                                                  {314, 100, Tone::grey},
                                                  {160, 5, Tone::blue},
                                                  {160, 100, Tone::grey},
                                                  {160, 195, Tone::blue}}},
                                         Fitting{"wide_fit",
                                                 800,
                                                 400,
                                                 "--fit",
                                                 {{160, 5, Tone::black},
                                                  {160, 30, Tone::black},
                                                  {160, 190, Tone::black},
                                                  {5, 100, Tone::green},
                                                  {160, 40, Tone::blue},
                                                  {160, 100, Tone::grey}}},
                                         Fitting{"wide_stretch",
                                                 800,
                                                 400,
                                                 "--stretch",
                                                 {{5, 100, Tone::green},
                                                  {35, 100, Tone::green},
                                                  {45, 100, Tone::grey},
                                                  {160, 5, Tone::blue},
                                                  {160, 100, Tone::grey}}},
                                         Fitting{"tall_cover",
                                                 320,
                                                 640,
                                                 nullptr,
                                                 {{5, 100, Tone::green},
                                                  {160, 5, Tone::grey},
                                                  {160, 195, Tone::grey},
                                                  {100, 100, Tone::grey}}},
                                         Fitting{"tall_fit",
                                                 320,
                                                 640,
                                                 "--fit",
                                                 {{50, 100, Tone::black},
                                                  {97, 100, Tone::black},
                                                  {270, 100, Tone::black},
                                                  {105, 100, Tone::green},
                                                  {160, 5, Tone::blue},
                                                  {160, 100, Tone::grey}}},
                                         Fitting{"tall_stretch",
                                                 320,
                                                 640,
                                                 "--stretch",
                                                 {{5, 100, Tone::green},
                                                  {160, 5, Tone::blue},
                                                  {160, 100, Tone::grey},
                                                  {160, 195, Tone::blue}}}),
                         case_name<Fitting>);

// Sides of one pixel and of none ------------------------------------------------------------------

const Rgb ORANGE{230, 120, 20};

// A picture of one colour, as a decoder hands it over.
prepare::SourcePicture plain_picture(int width, int height, Rgb colour) {
    // Inside this namespace prepare is also a function, but a name followed by :: is looked up
    // among namespaces and types only, so this reaches the tool's own namespace.
    prepare::SourcePicture picture;
    picture.width = width;
    picture.height = height;
    // Widened before the multiplication, so the product is computed in size_t and not in int.
    size_t pixels = static_cast<size_t>(width) * height;
    // The picture takes ownership of the buffer. At least four bytes are requested, because
    // malloc(0) may return null and the pictures without pixels are built here too.
    picture.rgba.reset(static_cast<uint8_t*>(malloc(std::max<size_t>(pixels, 1) * 4)));
    for (size_t i = 0; i < pixels; ++i) {
        // Alpha is 255, so the colour is not darkened by the black that shows through transparent
        // pixels.
        uint8_t rgba[4] = {static_cast<uint8_t>(colour.r), static_cast<uint8_t>(colour.g),
                           static_cast<uint8_t>(colour.b), 255};
        memcpy(picture.rgba.get() + 4 * i, rgba, 4);
    }
    return picture;
}

// The size of a picture of one colour; the test of pictures without pixels uses it too, with sides
// of 0.
struct ThinPicture {
    const char* name;
    int width;
    int height;
};

void PrintTo(const ThinPicture& row, std::ostream* out) {
    *out << row.name;
}

class ThinPictureTest : public testing::TestWithParam<ThinPicture> {};

// Under the sanitizers, a filter that reads past a row of one pixel is caught; here every screen
// pixel must be the picture's colour, or a bar's black where the fitting leaves the picture out.
TEST_P(ThinPictureTest, ShowsItsColourInEveryFitting) {
    const ThinPicture& thin = GetParam();
    prepare::SourcePicture picture = plain_picture(thin.width, thin.height, ORANGE);
    for (prepare::Fitting fitting :
         {prepare::Fitting::cover, prepare::Fitting::fit, prepare::Fitting::stretch}) {
        // An enum class has no stream output of its own, so a failure gives the fitting as its
        // number.
        SCOPED_TRACE(static_cast<int>(fitting));
        // Calls the scaler directly: its result is still full colour, so a tight tolerance can be
        // used that a palette might not meet.
        std::vector<prepare::Rgb8> screen = prepare::scale_to_screen(picture, fitting);
        ASSERT_EQ(screen.size(), static_cast<size_t>(WIDTH * HEIGHT));
        int orange = 0;
        int other = 0;
        for (const prepare::Rgb8& c : screen) {
            // A total of 3 leaves room for a rounding error of one in each channel.
            bool is_orange = abs(c.r - ORANGE.r) + abs(c.g - ORANGE.g) + abs(c.b - ORANGE.b) <= 3;
            orange += is_orange;
            // Counts pixels that are neither the colour nor pure black. Black is judged by the
            // counts below: bars are allowed under fit, while cover and stretch need all 64,000
            // pixels orange.
            other += !is_orange && (c.r | c.g | c.b) != 0;
        }
        EXPECT_EQ(other, 0);
        if (fitting == prepare::Fitting::fit) {
            // The smaller side, 200, holds for a line in either direction. The 100,000 x 1 picture
            // would be about 0.003 of a screen row high at its true shape, so this fails if its
            // height is rounded down to nothing.
            EXPECT_GE(orange, std::min(WIDTH, HEIGHT));  // at least a line across the screen
        } else {
            EXPECT_EQ(orange, WIDTH * HEIGHT);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, ThinPictureTest,
                         testing::Values(ThinPicture{"one_pixel", 1, 1},
                                         ThinPicture{"one_column", 1, 7},
                                         ThinPicture{"one_row", 7, 1},
                                         ThinPicture{"two_columns", 2, 3000},
                                         ThinPicture{"a_long_row", 100000, 1}),
                         case_name<ThinPicture>);

TEST(PrepareTest, APictureWithoutPixelsScalesToBlack) {
    // One side of zero, then the other, then both, so a division by either side or a read of a
    // first pixel is exercised. The buffer holds no orange pixel, so the screen has to stay black.
    for (const ThinPicture& empty : {ThinPicture{"no_width", 0, 5}, ThinPicture{"no_height", 5, 0},
                                     ThinPicture{"nothing", 0, 0}}) {
        SCOPED_TRACE(empty.name);
        prepare::SourcePicture picture = plain_picture(empty.width, empty.height, ORANGE);

        std::vector<prepare::Rgb8> screen =
            prepare::scale_to_screen(picture, prepare::Fitting::cover);

        ASSERT_EQ(screen.size(), static_cast<size_t>(WIDTH * HEIGHT));
        // The three channels combined by OR give 0 only when each of them is 0.
        EXPECT_TRUE(std::all_of(screen.begin(), screen.end(),
                                [](prepare::Rgb8 c) { return (c.r | c.g | c.b) == 0; }));
    }
}

// A picture of 1 x 1,000,000 pixels, stretched: the filter holds a few rows of the screen, not a
// row of the screen for every row of the picture (320 x 3 floats each, 3.8 GB in all).
TEST(PrepareTest, AStretchedTallPictureFitsInLittleMemory) {
    ScratchDir dir;
    fs::copy_file(fs::path(LENS_SOURCE_DIR) / "fuzz" / "corpus" / "prepare" / "tall-1x1000000.png",
                  dir / "tall.png");

    // Decoded at four bytes a pixel the picture is only 4 MB, so the limits leave ample room for
    // it but not for gigabytes of scaled rows. --stretch spreads its single column over the full
    // width, which lets the check below cover the whole screen.
    RunResult result = prepare_within_memory({"--stretch", "--gray", "tall.png", "out.bmp"},
                                             dir.path(), {100000, 100});

    ASSERT_EQ(result.exit_status, 0) << result.err;
    Prepared prepared = read_prepared(dir / "out.bmp");
    ASSERT_EQ(prepared.pixels.size(), static_cast<size_t>(WIDTH * HEIGHT));
    // The grey expected for the one colour the seed is filled with, rounded to the nearest level.
    uint8_t grey = static_cast<uint8_t>(lround(lightness({0x80, 0x40, 0x20})));
    // Both bytes are promoted to int, so abs sees a signed difference; one level either way is
    // accepted.
    EXPECT_TRUE(std::all_of(prepared.pixels.begin(), prepared.pixels.end(),
                            [&](uint8_t index) { return abs(index - grey) <= 1; }));
}

}  // namespace
}  // namespace prepare_test
