// lens-prepare, run as a subprocess on pictures the tests make: what it writes (size, depth,
// palette order, likeness to the source), how it fits a picture to the screen, its ramps, its tone
// path and the glass figure of each palette, and its refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::FileSizeLimit;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::ScratchDir;

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;
// The headers take 54 bytes and 256 palette entries of four bytes take 1024, so the pixels start
// at 1078. Rows of 320 bytes are a multiple of four and need no padding, which makes the whole
// file 65078 bytes.
constexpr size_t BMP_BYTES = 1078 + WIDTH * HEIGHT;

// A colour as sRGB-coded levels, 0 to 255. The components are int so that the difference of two
// can go below zero without wrapping.
struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

// GoogleTest finds PrintTo by the type of its argument and uses it in failure messages; without
// one it would dump the object's bytes. The overloads further down do the same for the table rows.
void PrintTo(const Rgb& c, std::ostream* out) {
    *out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

const Rgb BLACK{0, 0, 0};
const Rgb WHITE{255, 255, 255};

// A picture with square pixels, rows top first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    // Rows follow one another without gaps, the order in which make_image fills them. Neither
    // coordinate is checked, so both must lie inside the picture.
    Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Calls `colour` once per pixel, along each row and then down, so the pixels land where Image::at
// looks for them.
Image make_image(int width, int height, const std::function<Rgb(int, int)>& colour) {
    Image image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.pixels.push_back(colour(x, y));
        }
    }
    return image;
}

// Smooth, with red across, green down and blue in waves: a flipped, mirrored, shifted or
// channel-swapped result is far from it.
Image scene(int width, int height) {
    // The ranges stay inside a byte: red 10 to 245, green 20 to 245, blue 38 to 218. Both sides
    // must be longer than one pixel, because the divisors are the width and height less one.
    return make_image(width, height, [=](int x, int y) {
        double u = static_cast<double>(x) / (width - 1);
        double v = static_cast<double>(y) / (height - 1);
        return Rgb{static_cast<int>(lround(235 * u + 10)), static_cast<int>(lround(225 * v + 20)),
                   static_cast<int>(lround(128 + 90 * sin(6.2832 * (u + v))))};
    });
}

// Packs the picture as the encoders take it, red, green, blue, without row padding. The casts keep
// only the low eight bits, so the components must already be 0 to 255.
std::vector<uint8_t> rgb_bytes(const Image& image) {
    std::vector<uint8_t> bytes;
    for (const Rgb& p : image.pixels) {
        bytes.insert(bytes.end(), {static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.g),
                                   static_cast<uint8_t>(p.b)});
    }
    return bytes;
}

// ASSERT_TRUE returns from this helper only. After a failed write the test is marked as failed but
// goes on without its input, and later checks may fail as a result.
void write_png(const fs::path& path, const Image& image) {
    std::vector<uint8_t> bytes = rgb_bytes(image);
    ASSERT_TRUE(
        stbi_write_png(path.c_str(), image.width, image.height, 3, bytes.data(), image.width * 3));
}

void write_jpeg(const fs::path& path, const Image& image) {
    std::vector<uint8_t> bytes = rgb_bytes(image);
    ASSERT_TRUE(stbi_write_jpg(path.c_str(), image.width, image.height, 3, bytes.data(), 92));
}

// The pixels a decoder sees in the file: for a JPEG, not quite those it was made from.
Image decode(const fs::path& path) {
    int width = 0;
    int height = 0;
    int channels = 0;
    // The last argument asks for three channels whatever the file holds, so the loop can step by
    // three. When the file can't be decoded the pointer is null and the picture is left without
    // pixels.
    uint8_t* data = stbi_load(path.c_str(), &width, &height, &channels, 3);
    Image image{width, height, {}};
    for (int i = 0; data && i < width * height; ++i) {
        image.pixels.push_back({data[3 * i], data[3 * i + 1], data[3 * i + 2]});
    }
    stbi_image_free(data);
    return image;
}

// What lens-prepare wrote, taken straight from the file's bytes.
struct Prepared {
    Bytes file;
    int width = 0;
    int height = 0;
    int bits = 0;
    uint8_t palette[768] = {};
    std::vector<uint8_t> pixels;  // rows top first

    // Steps by the screen's width, not by the width read from the file, and checks nothing. It may
    // be used only once `pixels` is known to hold a whole screen, which is why the tests assert
    // its size first.
    uint8_t index(int x, int y) const { return pixels[static_cast<size_t>(y * WIDTH + x)]; }
    Rgb entry(int i) const { return {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]}; }
    Rgb at(int x, int y) const { return entry(index(x, y)); }
};

// Parses the file without the tool's own code. A file of another size or layout gives back its
// bytes with zero dimensions and no pixels, so the caller's checks fail instead of reading out of
// range.
Prepared read_prepared(const fs::path& path) {
    using testing_support::get_u16;
    using testing_support::get_u32;
    Prepared prepared;
    prepared.file = read_file(path);
    const Bytes& file = prepared.file;
    // The size is compared first, which keeps the reads that follow inside the file. At offset 10
    // the header says where the pixels start.
    if (file.size() != BMP_BYTES || file[0] != 'B' || file[1] != 'M' || get_u32(file, 10) != 1078) {
        return prepared;
    }
    prepared.width = static_cast<int>(get_u32(file, 18));
    prepared.height = static_cast<int>(get_u32(file, 22));
    prepared.bits = static_cast<int>(get_u16(file, 28));
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            // The file stores an entry as blue, green, red and a spare byte, and 2 - c turns that
            // round. The red of entry 1 comes from offset 54 + 4 + 2 = 60.
            prepared.palette[3 * i + c] = file[static_cast<size_t>(54 + 4 * i + 2 - c)];
        }
    }
    for (int y = HEIGHT - 1; y >= 0; --y) {  // the bottom row comes first in the file
        auto row = file.begin() + 1078 + y * WIDTH;
        prepared.pixels.insert(prepared.pixels.end(), row, row + WIDTH);
    }
    return prepared;
}

// The sRGB curve from a coded level to linear light, 0 to 1: a straight piece near black, a power
// above it. Light can be added and averaged in this form, coded levels cannot.
double decode_srgb(int coded) {
    double c = coded / 255.0;
    return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
}

// The inverse of decode_srgb, scaled to 0 to 255 and left unrounded so that callers can compare
// fractions of a level. Half of full light comes out near 187.5, not 127.5.
double encode_srgb255(double linear) {
    return 255 * (linear <= 0.0031308 ? linear * 12.92 : 1.055 * pow(linear, 1 / 2.4) - 0.055);
}

// The three weights add up to 1, so white has luminance 1, and the lightness of a grey (g, g, g)
// is g again.
double luminance(Rgb c) {
    return 0.2126 * decode_srgb(c.r) + 0.7152 * decode_srgb(c.g) + 0.0722 * decode_srgb(c.b);
}

// The grey level of the same luminance.
double lightness(Rgb c) {
    return encode_srgb255(luminance(c));
}

// The first entry i whose luminance is below that of entry i - 1, or -1 when they run dark to
// light.
int first_out_of_order(const Prepared& prepared) {
    for (int i = 1; i < 256; ++i) {
        // The small allowance absorbs floating-point rounding. Neighbours of equal luminance pass,
        // so a palette with repeated colours still counts as running from dark to light.
        if (luminance(prepared.entry(i)) < luminance(prepared.entry(i - 1)) - 1e-12) {
            return i;
        }
    }
    return -1;
}

// The part of a picture that a screen-filling fit shows, in picture pixels.
struct Crop {
    double x, y, width, height;
};

Crop whole(const Image& image) {
    return {0, 0, static_cast<double>(image.width), static_cast<double>(image.height)};
}

// The screen shows 320 x 200 as 4:3: the 4:3 middle of the picture.
Crop middle(const Image& image) {
    // Only the side that is too long is cut, evenly at both ends. A 1000 x 500 picture keeps 666.7
    // columns from column 166.7; a 300 x 700 one keeps 225 rows from row 237.5. A 4:3 picture is
    // kept whole.
    double aspect = static_cast<double>(image.width) / image.height;
    if (aspect > 4.0 / 3) {
        double width = image.height * 4.0 / 3;
        return {(image.width - width) / 2, 0, width, static_cast<double>(image.height)};
    }
    double height = image.width * 3.0 / 4;
    return {0, (image.height - height) / 2, static_cast<double>(image.width), height};
}

// A plain reference: each screen pixel is the mean of the picture pixels whose centres fall in
// its footprint, or the pixel under its centre when none does.
Image reference_screen(const Image& image, Crop crop) {
    // The picture's width and height are scaled separately, because the screen's pixels are not
    // square. At 640 x 480 one screen pixel covers 2 columns and 2.4 rows.
    double sx = crop.width / WIDTH;
    double sy = crop.height / HEIGHT;
    return make_image(WIDTH, HEIGHT, [&](int x, int y) {
        double left = crop.x + x * sx;
        double top = crop.y + y * sy;
        long sum[3] = {0, 0, 0};
        long count = 0;
        // Pixel j has its centre at j + 0.5, so the loop starts at the first centre on or after
        // the top edge and stops before the bottom one. With 2.4 rows to a pixel, screen row 1
        // spans 2.4 to 4.8 and takes picture rows 2, 3 and 4.
        for (int j = static_cast<int>(ceil(top - 0.5)); j + 0.5 < top + sy; ++j) {
            for (int i = static_cast<int>(ceil(left - 0.5)); i + 0.5 < left + sx; ++i) {
                Rgb p = image.at(i, j);
                sum[0] += p.r;
                sum[1] += p.g;
                sum[2] += p.b;
                ++count;
            }
        }
        // Happens when the picture is enlarged. At 100 columns a screen pixel is 0.3125 wide and
        // often holds no centre; without this case the mean would divide by zero.
        if (count == 0) {
            return image.at(static_cast<int>(left + sx / 2), static_cast<int>(top + sy / 2));
        }
        return Rgb{static_cast<int>(sum[0] / count), static_cast<int>(sum[1] / count),
                   static_cast<int>(sum[2] / count)};
    });
}

// Mean absolute difference of each channel, in levels. The channels are kept apart so that one bad
// channel is not hidden by two good ones. The prepared picture must hold all its pixels.
std::array<double, 3> mean_error(const Prepared& prepared, const Image& reference) {
    std::array<double, 3> error{0, 0, 0};
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            Rgb got = prepared.at(x, y);
            Rgb want = reference.at(x, y);
            error[0] += abs(got.r - want.r);
            error[1] += abs(got.g - want.g);
            error[2] += abs(got.b - want.b);
        }
    }
    for (double& e : error) {
        e /= WIDTH * HEIGHT;
    }
    return error;
}

// Runs the tool with the scratch folder as its working directory, so bare names such as in.png and
// out.bmp mean files there. The path of the program is compiled in by the build.
RunResult prepare(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<std::string> argv{LENS_PREPARE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run(argv, cwd);
}

// Each table row's name names its test case.
template <class Row>
std::string case_name(const testing::TestParamInfo<Row>& row) {
    // GoogleTest accepts only letters, digits and underscores here and wants each name once per
    // suite, so the names in the tables have to keep to that.
    return row.param.name;
}

// Lists one folder without going into those below it. Compared before and after a run, the set
// shows both a stray temporary file and an output that should not be there.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

int line_count(const std::string& text) {
    int lines = 0;
    for (char c : text) {
        // Counts line ends, so a last line without one does not count. A result of 1 means that
        // the message was also properly ended.
        lines += c == '\n';
    }
    return lines;
}

// The checks shared by every picture that should have been written. They don't stop the test, and
// they say nothing about the pixels, so a caller that goes on to read pixels must assert their
// number itself.
void expect_screen_bmp(const Prepared& prepared) {
    EXPECT_EQ(prepared.file.size(), BMP_BYTES);
    EXPECT_EQ(prepared.width, WIDTH);
    EXPECT_EQ(prepared.height, HEIGHT);
    EXPECT_EQ(prepared.bits, 8);
    EXPECT_EQ(first_out_of_order(prepared), -1) << "the palette must run from dark to light";
}

// Round trips ------------------------------------------------------------------------------------

enum class Format { png, jpeg };

struct RoundTrip {
    const char* name;
    Format format;
    int width;
    int height;
    std::vector<std::string> options;
    bool cropped;  // the reference is the 4:3 middle rather than the whole picture
};

void PrintTo(const RoundTrip& row, std::ostream* out) {
    *out << row.name;
}

class RoundTripTest : public testing::TestWithParam<RoundTrip> {};

// Makes a picture, runs the tool on it and compares the result with a plain rescaling made here.
// The comparison uses colours rather than indices, since the tool is free to choose its palette.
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
    args.insert(args.end(), {input.string(), "out.bmp"});

    RunResult result = prepare(args, dir.path());

    ASSERT_EQ(result.exit_status, 0) << result.err;
    // Standard output must hold one summary line that names the output, and standard error
    // nothing.
    EXPECT_EQ(line_count(result.out), 1) << result.out;
    EXPECT_NE(result.out.find("out.bmp"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
    Prepared prepared = read_prepared(dir / "out.bmp");
    expect_screen_bmp(prepared);
    ASSERT_EQ(prepared.pixels.size(), static_cast<size_t>(WIDTH * HEIGHT));
    // The reference comes from the file as decoded, so that what JPEG itself changed is not
    // charged to the tool.
    Image decoded = decode(input);
    Image reference = reference_screen(decoded, trip.cropped ? middle(decoded) : whole(decoded));
    std::array<double, 3> error = mean_error(prepared, reference);
    for (int c = 0; c < 3; ++c) {
        // An average of 8 levels leaves room for a 256-colour palette and for dithering, while a
        // flipped or wrongly cropped scene goes far past it.
        EXPECT_LT(error[static_cast<size_t>(c)], 8.0) << "channel " << c;
    }
}

// 640 x 480 is already 4:3 and is shown whole. The wide and the tall picture are cropped on
// different axes, the stretched one keeps everything, and 100 x 75 is smaller than the screen both
// ways, which takes the no-centre path of reference_screen.
INSTANTIATE_TEST_SUITE_P(
    Pictures, RoundTripTest,
    testing::Values(RoundTrip{"png", Format::png, 640, 480, {}, false},
                    RoundTrip{"jpeg", Format::jpeg, 640, 480, {}, false},
                    RoundTrip{"undithered", Format::png, 640, 480, {"--no-dither"}, false},
                    RoundTrip{"wide_jpeg_cropped", Format::jpeg, 1000, 500, {}, true},
                    RoundTrip{"tall_png_cropped", Format::png, 300, 700, {}, true},
                    RoundTrip{"wide_png_stretched", Format::png, 900, 400, {"--stretch"}, false},
                    RoundTrip{"small_png_enlarged", Format::png, 100, 75, {}, false}),
    case_name<RoundTrip>);

// Horizontal neighbours with different indices: dithering scatters them, plain mapping leaves
// bands of one index.
int index_changes(const Prepared& prepared) {
    // Compares each pixel with its left neighbour, starting from the second of each row, so the
    // end of one row is not compared with the start of the next. At most 319 changes a row are
    // possible.
    int changes = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 1; x < WIDTH; ++x) {
            changes += prepared.index(x, y) != prepared.index(x - 1, y);
        }
    }
    return changes;
}

TEST(PrepareTest, DithersUnlessToldNot) {
    ScratchDir dir;
    write_png(dir / "in.png", scene(640, 480));
    ASSERT_EQ(prepare({"in.png", "dithered.bmp"}, dir.path()).exit_status, 0);
    ASSERT_EQ(prepare({"--no-dither", "in.png", "plain.bmp"}, dir.path()).exit_status, 0);

    int dithered = index_changes(read_prepared(dir / "dithered.bmp"));
    int plain = index_changes(read_prepared(dir / "plain.bmp"));

    EXPECT_GT(dithered, 2 * plain) << "dithered " << dithered << ", plain " << plain;
}

TEST(PrepareTest, FineDetailAveragesToItsMeanLight) {
    // Lines one pixel wide, four to a screen column: sampling would show stripes or a flat black
    // or white, averaging coded values a grey of 128; their light mixes to the grey of half
    // luminance.
    ScratchDir dir;
    write_png(dir / "lines.png",
              make_image(1280, 960, [](int x, int) { return x % 2 ? WHITE : BLACK; }));

    ASSERT_EQ(prepare({"--gray", "lines.png", "out.bmp"}, dir.path()).exit_status, 0);

    Prepared prepared = read_prepared(dir / "out.bmp");
    ASSERT_EQ(prepared.pixels.size(), static_cast<size_t>(WIDTH * HEIGHT));
    // With --gray entry i is the grey (i, i, i), so an index can be compared with a lightness
    // directly. Half of full light is about 187.5: indices 187 and 188 pass, and the 128 of
    // averaged coded values is far off.
    double half_light = encode_srgb255(0.5);
    int worst = 0;
    for (uint8_t index : prepared.pixels) {
        worst = std::max(worst, static_cast<int>(fabs(index - half_light) + 0.5));
    }
    EXPECT_LE(worst, 1) << "expected every pixel near " << half_light;
}

TEST(PrepareTest, FewColoursSpreadOverTheWholePalette) {
    // Two colours at indices 0 and 1 would leave the lens nothing to brighten: white would sink
    // to black under it. Spread, black is 0 and white 255.
    ScratchDir dir;
    write_png(dir / "halves.png",
              make_image(640, 480, [](int x, int) { return x < 320 ? BLACK : WHITE; }));

    ASSERT_EQ(prepare({"halves.png", "out.bmp"}, dir.path()).exit_status, 0);

    Prepared prepared = read_prepared(dir / "out.bmp");
    expect_screen_bmp(prepared);
    // The edge between the colours falls at screen column 160. Columns 10 and 310 are well away
    // from it, so neither resampling nor dithering at the edge decides which index is read.
    EXPECT_EQ(prepared.index(10, 100), 0);
    EXPECT_EQ(prepared.index(310, 100), 255);
    EXPECT_EQ(prepared.entry(0), BLACK);
    EXPECT_EQ(prepared.entry(255), WHITE);
}

// Fitting ----------------------------------------------------------------------------------------

enum class Tone { black, grey, green, blue, other };

// Names a colour by its summed channel distance to four references. The limit of 40 forgives
// resampling and an approximate palette; the references are at least 200 apart, so no colour can
// match two and their order doesn't matter.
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
    return make_image(width, height, [=](int x, int y) {
        // The side bands are tested first, so the corners are green. At 800 x 400 the green bands
        // are 100 columns wide and the blue ones 50 rows high.
        if (x < width / 8 || x >= width - width / 8) {
            return Rgb{0, 200, 0};
        }
        if (y < height / 8 || y >= height - height / 8) {
            return Rgb{0, 0, 200};
        }
        return Rgb{128, 128, 128};
    });
}

struct TellingPixel {
    int x;
    int y;
    Tone tone;
};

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
    if (fitting.option) {
        args.insert(args.begin(), fitting.option);
    }

    ASSERT_EQ(prepare(args, dir.path()).exit_status, 0);

    Prepared prepared = read_prepared(dir / "out.bmp");
    expect_screen_bmp(prepared);
    ASSERT_EQ(prepared.pixels.size(), static_cast<size_t>(WIDTH * HEIGHT));
    // The points are screen positions chosen near where the fits differ. In wide_cover screen
    // column 5 shows about picture column 142, past the green band, so it is grey. In wide_stretch
    // one screen column is 2.5 picture columns: column 35 shows about 89, still green, and column
    // 45 about 114, grey.
    for (const TellingPixel& pixel : fitting.pixels) {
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

// Ramps ------------------------------------------------------------------------------------------

struct Ramp {
    const char* name;
    std::vector<std::string> options;
    Rgb passes_through;
    bool grey;  // entry i must be (i, i, i)
};

void PrintTo(const Ramp& row, std::ostream* out) {
    *out << row.name;
}

class RampTest : public testing::TestWithParam<Ramp> {};

// A ramp replaces the picture's hues, so the pixels are compared by lightness alone. The palette
// is checked apart from that: black and white at its ends, and the requested colour somewhere
// between.
TEST_P(RampTest, MapsEveryPixelByItsLightness) {
    const Ramp& ramp = GetParam();
    ScratchDir dir;
    Image source = scene(640, 480);
    write_png(dir / "in.png", source);
    std::vector<std::string> args = ramp.options;
    args.insert(args.end(), {"in.png", "out.bmp"});

    ASSERT_EQ(prepare(args, dir.path()).exit_status, 0);

    Prepared prepared = read_prepared(dir / "out.bmp");
    expect_screen_bmp(prepared);
    ASSERT_EQ(prepared.pixels.size(), static_cast<size_t>(WIDTH * HEIGHT));
    EXPECT_EQ(prepared.entry(0), BLACK);
    EXPECT_EQ(prepared.entry(255), WHITE);
    bool found = false;
    for (int i = 0; i < 256; ++i) {
        Rgb e = prepared.entry(i);
        Rgb c = ramp.passes_through;
        // One level of slack per channel, because the colour's own lightness usually falls between
        // two entries and the nearest entry is then slightly off it.
        found = found || (abs(e.r - c.r) <= 1 && abs(e.g - c.g) <= 1 && abs(e.b - c.b) <= 1);
        if (ramp.grey) {
            EXPECT_TRUE(e.r == i && e.g == i && e.b == i) << "entry " << i;
        }
    }
    EXPECT_TRUE(found) << "the ramp must pass through its colour";
    Image reference = reference_screen(source, whole(source));
    double error = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            error += fabs(lightness(prepared.at(x, y)) - lightness(reference.at(x, y)));
        }
    }
    // The mean error is in levels of 255. The reference averages coded values instead of light,
    // which makes little difference in a scene this smooth.
    EXPECT_LT(error / (WIDTH * HEIGHT), 1.5);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RampTest,
    testing::Values(Ramp{"gray", {"--gray"}, {128, 128, 128}, true},
                    Ramp{"orange", {"--ramp", "255,128,0"}, {255, 128, 0}, false},
                    Ramp{"dark_blue", {"--ramp=20,30,120"}, {20, 30, 120}, false}),
    case_name<Ramp>);

// The tone path and the glass figure ------------------------------------------------------------

struct Lab {
    double l = 0;
    double a = 0;
    double b = 0;
};

// OKLab, from its published matrices.
Lab oklab(Rgb c) {
    // The matrices expect linear light, so the coded levels are decoded first. The first three
    // rows each add up to 1, so a grey gives three equal cube roots, which the last two rows
    // cancel to almost nothing: greys have no hue.
    double r = decode_srgb(c.r);
    double g = decode_srgb(c.g);
    double b = decode_srgb(c.b);
    double l = cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    double m = cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    double s = cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

double distance(Lab x, Lab y) {
    return sqrt((x.l - y.l) * (x.l - y.l) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b));
}

// The direction in the colour plane, -180 to 180 degrees. For a colour close to grey both
// coordinates are near zero and the angle means little, so it suits only coloured averages.
double hue_degrees(Lab c) {
    return atan2(c.b, c.a) * 180 / std::numbers::pi;
}

// The angle between two hues, 0..180.
double hue_apart(double x, double y) {
    // Takes the short way round the circle: 170 and -170 differ by 340, which is 20 degrees apart.
    double apart = fmod(fabs(x - y), 360);
    return apart > 180 ? 360 - apart : apart;
}

// Averages colours in OKLab, where equal distances look about equally large. At least one colour
// must have been added before value() is called, since an empty sum would divide zero by zero and
// give NaN.
struct Mean {
    Lab sum;
    int count = 0;
    void add(Lab c) {
        sum.l += c.l;
        sum.a += c.a;
        sum.b += c.b;
        ++count;
    }
    Lab value() const { return {sum.l / count, sum.a / count, sum.b / count}; }
};

// A picture made by ImageMagick, as another program would make it. Skipped where it is missing.
class MadeByImageTool : public testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests of this fixture can
        // take the tool's presence for granted.
        if (!testing_support::image_tool_available(dir_.path())) {
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        }
    }

    // Runs `command`, which writes in.png, and reads back what it wrote.
    Image make(const std::string& command) {
        // The commands hold quoted arguments, so a shell has to split them. The check can't stop
        // the test from inside a function that returns a value; a failed command yields a picture
        // without pixels, and the callers that use the picture assert its width.
        RunResult made = testing_support::run({"/bin/sh", "-c", command}, dir_.path());
        EXPECT_EQ(made.exit_status, 0) << command << ": " << made.err;
        return decode(dir_ / "in.png");
    }

    // The figure starts at -1 and stays there when no report is found. A test that only sets an
    // upper limit would accept that, so each one also asks for a figure of at least 0.
    struct Report {
        Prepared prepared;
        double glass = -1;  // the figure --report printed
    };

    // lens-prepare with `options` and --report on in.png.
    Report prepare_with_report(std::vector<std::string> options) {
        // The options come first, then --report and the names. Each call writes out.bmp anew, so
        // the picture has to be read back before the next call, as is done here.
        options.insert(options.end(), {"--report", "in.png", "out.bmp"});
        RunResult result = prepare(options, dir_.path());
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(line_count(result.out), 2) << result.out;
        Report report;
        // The leading newline ties the label to the start of a line after the summary, so the same
        // words within the summary would not match. strtod then reads the number and stops at the
        // first character that is not part of it.
        const std::string label = "\nglass figure ";
        size_t at = result.out.find(label);
        if (at != std::string::npos) {
            report.glass = strtod(result.out.c_str() + at + label.size(), nullptr);
        }
        report.prepared = read_prepared(dir_ / "out.bmp");
        return report;
    }

    ScratchDir dir_;
};

struct ImageToolPicture {
    const char* name;
    const char* command;  // writes in.png
};

void PrintTo(const ImageToolPicture& row, std::ostream* out) {
    *out << row.name;
}

// Purple night, a magenta and orange sky, a yellow horizon: one hue for each lightness.
const char* const SUNSET =
    "convert -size 320x80 gradient:'#1a0533'-'#b0306a' -size 320x80 gradient:'#b0306a'-'#ff8c1a'"
    " -size 320x80 gradient:'#ff8c1a'-'#ffe14d' -append in.png";

// Pictures that ImageMagick generates or carries itself, so no picture files have to be kept with
// the tests. The fixed seed gives the plasma the same pixels on every run.
const ImageToolPicture ROSE{"rose", "convert rose: in.png"};
const ImageToolPicture WIZARD{"wizard", "convert wizard: in.png"};
const ImageToolPicture LOGO{"logo", "convert logo: in.png"};
const ImageToolPicture PLASMA{"plasma", "convert -seed 7 -size 320x240 plasma:fractal in.png"};
const ImageToolPicture SUNSET_GRADIENT{"sunset", SUNSET};

// The fixture is already a Test, so the parameter comes in through the interface class alone;
// TestWithParam would bring in a second Test base.
class TonePathTest : public MadeByImageTool,
                     public testing::WithParamInterface<ImageToolPicture> {};

TEST_P(TonePathTest, RunsDarkToLightWithThePicturesColourAtEachLightness) {
    Image source = make(GetParam().command);
    ASSERT_GT(source.width, 0);

    // No fitting option is given, so the 4:3 middle fills the screen, and the reference below is
    // cropped in the same way.
    Report report = prepare_with_report({"--tone"});

    const Prepared& prepared = report.prepared;
    expect_screen_bmp(prepared);
    ASSERT_EQ(prepared.pixels.size(), static_cast<size_t>(WIDTH * HEIGHT));
    EXPECT_EQ(prepared.entry(0), BLACK);
    EXPECT_EQ(prepared.entry(255), WHITE);
    for (int i = 0; i < 256; ++i) {
        // Entry i must have lightness i, within one level. The index of a pixel is then also its
        // lightness, whatever hue the path has at that point.
        EXPECT_NEAR(lightness(prepared.entry(i)), i, 1.0) << "entry " << i;
    }
    // In every stretch of lightness that the picture has much of, the prepared pixels have the
    // mean hue and saturation of the picture's; smoothed along the path, not exactly.
    Image reference = reference_screen(source, middle(source));
    constexpr int BAND = 16;
    Mean wanted[256 / BAND];
    Mean got[256 / BAND];
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            double level = lightness(reference.at(x, y));
            // Sixteen bands of sixteen levels: 100 falls in band 6, which is 96 to 111. The
            // minimum keeps a level that rounding pushed past 255 from indexing beyond the last
            // band.
            int band = std::min(255 / BAND, static_cast<int>(level) / BAND);
            wanted[band].add(oklab(reference.at(x, y)));
            // The prepared pixel goes into the band of the reference pixel, not into one chosen by
            // its own lightness. Both means then cover the same screen positions.
            got[band].add(oklab(prepared.at(x, y)));
        }
    }
    for (int band = 0; band < 256 / BAND; ++band) {
        // Bands with fewer than 1280 of the 64000 pixels are left out: a few pixels say little
        // about a path that is smoothed. This also keeps value() from being called on an empty
        // mean.
        if (wanted[band].count < WIDTH * HEIGHT / 50) {
            continue;
        }
        Lab w = wanted[band].value();
        Lab g = got[band].value();
        // Only the two colour coordinates are compared. Their distance covers hue and saturation
        // together, and lightness has been dealt with by the palette check above.
        EXPECT_LT(hypot(w.a - g.a, w.b - g.b), 0.04)
            << "lightness " << band * BAND << ".." << band * BAND + BAND - 1 << ": picture (" << w.a
            << ", " << w.b << "), prepared (" << g.a << ", " << g.b << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, TonePathTest,
                         testing::Values(ROSE, WIZARD, LOGO, PLASMA, SUNSET_GRADIENT),
                         case_name<ImageToolPicture>);

class GlassFigureTest : public MadeByImageTool,
                        public testing::WithParamInterface<ImageToolPicture> {};

// A colourful picture's quantized palette, sorted by luminance, has hues side by side that have
// nothing to do with each other; the lens shows them as colour noise. The tone path does not, and a
// grey ramp changes nothing but lightness.
TEST_P(GlassFigureTest, TheTonePathIsAtLeastThreeTimesAsGlassLikeAsTheQuantizedPalette) {
    make(GetParam().command);

    // Three runs on the same in.png that differ only in how the palette is chosen, so a difference
    // between the figures comes from the palette.
    double quantized = prepare_with_report({}).glass;
    double tone = prepare_with_report({"--tone"}).glass;
    double grey = prepare_with_report({"--gray"}).glass;

    EXPECT_GT(quantized, 0.015) << "the quantized palette's colour noise must show in the figure";
    // The upper limits alone would accept the -1 that stands for a missing figure. The same goes
    // for the grey ramp below.
    EXPECT_GE(tone, 0);
    EXPECT_LE(3 * tone, quantized) << "tone " << tone << ", quantized " << quantized;
    EXPECT_GE(grey, 0);
    EXPECT_LT(grey, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(ColourfulPictures, GlassFigureTest, testing::Values(WIZARD, LOGO),
                         case_name<ImageToolPicture>);

TEST_F(MadeByImageTool, ASunsetKeepsItsColours) {
    Image source = make(SUNSET);
    // Three strips of 80 rows make 320 x 240, which is 4:3. Nothing is cropped, so the whole
    // picture serves as the reference.
    ASSERT_EQ(source.width, 320);

    Prepared prepared = prepare_with_report({"--tone"}).prepared;

    ASSERT_EQ(prepared.pixels.size(), static_cast<size_t>(WIDTH * HEIGHT));
    Image reference = reference_screen(source, whole(source));
    // Night, sky, glow and horizon, as bands of rows.
    constexpr int BANDS = 4;
    Mean wanted[BANDS];
    Mean got[BANDS];
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            // Integer division sorts the 200 rows into four bands of 50: rows 0 to 49 give 0, and
            // row 199 gives 3.
            wanted[y * BANDS / HEIGHT].add(oklab(reference.at(x, y)));
            got[y * BANDS / HEIGHT].add(oklab(prepared.at(x, y)));
        }
    }
    for (int band = 0; band < BANDS; ++band) {
        // The full distance, lightness included, which is stricter than the colour-only comparison
        // of the tone path test.
        EXPECT_LT(distance(wanted[band].value(), got[band].value()), 0.02) << "band " << band;
    }
    double night = hue_degrees(got[0].value());
    double horizon = hue_degrees(got[BANDS - 1].value());
    // Purple and yellow lie nearly opposite each other on the hue circle. A path that settled on
    // one overall tint would bring the two bands close together and fail here.
    EXPECT_GT(hue_apart(night, horizon), 90) << "night " << night << ", horizon " << horizon;
}

TEST_F(MadeByImageTool, AGreyPictureGivesAGreyRamp) {
    make("convert -size 320x240 gradient:black-white in.png");

    Report report = prepare_with_report({"--tone"});

    for (int i = 0; i < 256; ++i) {
        // Exact equality, with no slack: a picture without colour must not pick up a tint from
        // rounding, not even of one level in one channel.
        EXPECT_EQ(report.prepared.entry(i), (Rgb{i, i, i})) << "entry " << i;
    }
    EXPECT_GE(report.glass, 0);
    EXPECT_LT(report.glass, 1e-4);
}

// Flat patches of colours whose lightness falls between two entries: mapped plainly, each patch is
// one entry; dithered, the lightness each pixel misses by is carried on to its neighbours, and the
// patch's mean lightness is its colour's.
TEST(PrepareTest, ToneDithersUnlessToldNot) {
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
    // Each screen row lies inside one patch and only horizontal neighbours are compared, so plain
    // mapping must give no change at all, although there are four colours.
    EXPECT_EQ(index_changes(plain), 0);
    // More than 3200 changes, one for every twenty pixels, so that a little scatter at the edges
    // of the patches could not pass for dithering.
    EXPECT_GT(index_changes(dithered), WIDTH * HEIGHT / 20);
    for (int patch = 0; patch < 4; ++patch) {
        double mean = 0;
        for (int y = patch * 50; y < patch * 50 + 50; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                mean += lightness(dithered.at(x, y));
            }
        }
        mean /= 50 * WIDTH;
        // The limit is a twentieth of a level. Plain mapping can miss by up to about half a level,
        // so the mean only comes this close when the remainders are carried on.
        EXPECT_NEAR(mean, lightness(patches[patch]), 0.05) << "patch " << patch;
    }
}

// The lens ---------------------------------------------------------------------------------------

TEST(PrepareTest, TheLensShowsThePreparedPicture) {
    ScratchDir dir;
    write_jpeg(dir / "photo.jpg", scene(800, 600));
    ASSERT_EQ(prepare({"photo.jpg", "mine.bmp"}, dir.path()).exit_status, 0);

    // Hands the tool's output to the lens program itself, which leaves screen.bmp in its working
    // directory. This shows that the file can be loaded there, not only by the parser of these
    // tests.
    RunResult lens =
        testing_support::run({LENS_EXE, "--headless", "--frames", "3", "mine.bmp"}, dir.path());

    EXPECT_EQ(lens.exit_status, 0) << lens.err;
    Bytes screenshot = read_file(dir / "screen.bmp");
    Bytes prepared = read_file(dir / "mine.bmp");
    ASSERT_EQ(screenshot.size(), BMP_BYTES);
    ASSERT_EQ(prepared.size(), BMP_BYTES);
    // Bytes 54 to 1077 are the colour table, 256 entries of four bytes. The pixels are not
    // compared, because the lens changes them.
    EXPECT_TRUE(
        std::equal(screenshot.begin() + 54, screenshot.begin() + 1078, prepared.begin() + 54))
        << "the screenshot's colour table is the prepared palette";
}

// Refusals ---------------------------------------------------------------------------------------

void expect_one_line_error(const RunResult& result, const std::string& name) {
    // The form of a refusal: exit status 1, nothing on standard output, and one line on standard
    // error that starts with the program's name and quotes the file. Bad options are told apart by
    // exit status 2.
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(line_count(result.err), 1) << result.err;
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the message begins with the prefix.
    EXPECT_EQ(result.err.rfind("lens-prepare: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("'" + name + "'"), std::string::npos) << result.err;
}

// `make` puts the bad input into the scratch folder, or does nothing when the input is meant to be
// absent; `reason` is a part of the message that must appear.
struct BadInput {
    const char* name;
    const char* file;
    std::function<void(const ScratchDir&)> make;
    const char* reason;
};

void PrintTo(const BadInput& row, std::ostream* out) {
    *out << row.name;
}

class BadInputTest : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, SaysWhyAndWritesNothing) {
    const BadInput& bad = GetParam();
    ScratchDir dir;
    bad.make(dir);
    // Taken after the input has been made, so the later comparison finds only what the tool added,
    // be it out.bmp or a temporary file.
    std::set<std::string> before = names_in(dir.path());

    RunResult result = prepare({bad.file, "out.bmp"}, dir.path());

    expect_one_line_error(result, bad.file);
    EXPECT_NE(result.err.find(bad.reason), std::string::npos) << result.err;
    EXPECT_EQ(names_in(dir.path()), before);
}

// Uses a scratch folder of its own, so the helper file never shows in the folder listing that the
// calling test compares.
Bytes png_bytes() {
    ScratchDir dir;
    write_png(dir / "p.png", scene(64, 48));
    return read_file(dir / "p.png");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadInputTest,
    testing::Values(BadInput{"missing", "none.png", [](const ScratchDir&) {}, "No such file"},
                    BadInput{"not_a_picture", "notes.png",
                             [](const ScratchDir& dir) {
                                 testing_support::write_file(dir / "notes.png",
                                                             Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
                             },
                             "not a picture"},
                    BadInput{"cut_short", "cut.png",
                             [](const ScratchDir& dir) {
                                 Bytes png = png_bytes();
                                 // The first half still holds the PNG signature, so the file is
                                 // recognised as a picture and fails later, while it is decoded.
                                 // That is why the reason is not the one given for a text file.
                                 png.resize(png.size() / 2);
                                 testing_support::write_file(dir / "cut.png", png);
                             },
                             "damaged"},
                    BadInput{"a_folder", "pictures",
                             [](const ScratchDir& dir) { fs::create_directory(dir / "pictures"); },
                             "Is a directory"}),
    case_name<BadInput>);

struct BadOutput {
    const char* name;
    const char* output;
    std::function<void(const ScratchDir&)> make;
    bool cut_short;  // the file system takes only part of the picture
    const char* reason;
};

void PrintTo(const BadOutput& row, std::ostream* out) {
    *out << row.name;
}

class BadOutputTest : public testing::TestWithParam<BadOutput> {};

// An old out.bmp exists in every case, even when the output named is another path. Whatever goes
// wrong, its three bytes must survive and the folder must list the same names as before.
TEST_P(BadOutputTest, LeavesNoFileBehindAndTheOldOneAsItWas) {
    const BadOutput& bad = GetParam();
    ScratchDir dir;
    write_png(dir / "in.png", scene(64, 48));
    testing_support::write_file(dir / "out.bmp", Bytes{'o', 'l', 'd'});
    bad.make(dir);
    std::set<std::string> before = names_in(dir.path());

    RunResult result;
    if (bad.cut_short) {
        // Half of a picture is 32539 bytes, so the write starts and then fails part of the way.
        // The limit object lives only in this block, which keeps the checks below outside it.
        FileSizeLimit limit(BMP_BYTES / 2);
        result = prepare({"in.png", bad.output}, dir.path());
    } else {
        result = prepare({"in.png", bad.output}, dir.path());
    }

    expect_one_line_error(result, bad.output);
    EXPECT_NE(result.err.find(bad.reason), std::string::npos) << result.err;
    EXPECT_EQ(names_in(dir.path()), before) << "a temporary file was left behind";
    EXPECT_EQ(read_file(dir / "out.bmp"), (Bytes{'o', 'l', 'd'}));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, BadOutputTest,
    testing::Values(
        BadOutput{"missing_folder", "gone/out.bmp", [](const ScratchDir&) {}, false,
                  "No such file"},
        BadOutput{"folder_is_a_file", "notes.txt/out.bmp",
                  [](const ScratchDir& dir) { testing_support::write_file(dir / "notes.txt", {}); },
                  false, "Not a directory"},
        BadOutput{"output_is_a_folder", "shots",
                  [](const ScratchDir& dir) { fs::create_directory(dir / "shots"); }, false,
                  "Is a directory"},
        BadOutput{"output_is_a_folder_named_as_one", "shots/",
                  [](const ScratchDir& dir) { fs::create_directory(dir / "shots"); }, false,
                  "Is a directory"},
        BadOutput{"disk_full", "out.bmp", [](const ScratchDir&) {}, true, "File too large"}),
    case_name<BadOutput>);

// A file-size limit with the signal it sends as it comes by default: the tool ignores it, so that
// the write fails with EFBIG and is said, and the temporary goes.
TEST(PrepareTest, AFileSizeLimitFailsTheWriteAndLeavesTheOldFile) {
    ScratchDir dir;
    write_png(dir / "in.png", scene(64, 48));
    testing_support::write_file(dir / "out.bmp", Bytes{'o', 'l', 'd'});

    // The shell passes the limit on to the program it turns into, and $0 is the path given after
    // the command. Shells count ten blocks as 5 or 10 kilobytes; both are well below the 65078
    // bytes of a picture. With exec the exit status is the tool's own.
    RunResult result = testing_support::run(
        {"/bin/sh", "-c", "ulimit -f 10 && exec \"$0\" in.png out.bmp", LENS_PREPARE_EXE},
        dir.path());

    expect_one_line_error(result, "out.bmp");
    EXPECT_NE(result.err.find(": File too large"), std::string::npos) << result.err;
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.png", "out.bmp"}));
    EXPECT_EQ(read_file(dir / "out.bmp"), (Bytes{'o', 'l', 'd'}));
}

// An output that is not a plain file keeps what it is: a device or a FIFO is written straight, a
// link is written through to its target and stays a link.
struct SpecialOutput {
    // In every row the tool is told to write to `out`. `make` creates that name as something other
    // than a plain file, and `still` checks afterwards that it is the same kind of thing.
    const char* name;
    std::function<bool(const ScratchDir&)> make;  // false: this machine cannot make it
    const char* written;                          // where the picture is found, or null
    std::function<bool(const fs::path&)> still;   // the output's kind, checked afterwards
};

void PrintTo(const SpecialOutput& row, std::ostream* out) {
    *out << row.name;
}

class SpecialOutputTest : public testing::TestWithParam<SpecialOutput> {};

TEST_P(SpecialOutputTest, KeepsWhatItIs) {
    const SpecialOutput& special = GetParam();
    ScratchDir dir;
    write_png(dir / "in.png", scene(64, 48));
    // The link targets live in a folder of their own, so a temporary file left beside the target
    // can be told from one left beside the link.
    fs::create_directory(dir / "elsewhere");
    if (!special.make(dir)) {
        GTEST_SKIP() << "this machine does not let the test make it";
    }
    std::set<std::string> before = names_in(dir / "elsewhere");

    RunResult result = prepare({"in.png", "out"}, dir.path());

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(special.still(dir / "out")) << "the output was replaced";
    if (special.written) {
        expect_screen_bmp(read_prepared(dir / special.written));
        // The target is a legitimate new name when the link pointed to nothing yet. When the file
        // existed already, adding its name to the set changes nothing.
        before.insert(fs::path(special.written).filename().string());
    }
    EXPECT_EQ(names_in(dir / "elsewhere"), before) << "a temporary was left behind";
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"elsewhere", "in.png", "out"}));
}

// Looks at the link itself without following it. The wrapper is needed because the library
// function is overloaded, and an overloaded name can't be stored in a std::function as it stands.
bool is_link(const fs::path& path) {
    return fs::is_symlink(path);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SpecialOutputTest,
    testing::Values(
        // The device of /dev/null (character device 1, 3), made where the test can see it; making
        // one needs the right to, as root has outside a container that withholds it.
        SpecialOutput{"a_device",
                      [](const ScratchDir& dir) {
                          return mknod((dir / "out").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
                      },
                      nullptr, [](const fs::path& path) { return fs::is_character_file(path); }},
        SpecialOutput{"a_link_to_a_file",
                      [](const ScratchDir& dir) {
                          testing_support::write_file(dir / "elsewhere/old.bmp", Bytes{'o'});
                          // A relative target is looked up from the folder that holds the link, so
                          // this leads to elsewhere/old.bmp in the scratch folder, wherever that
                          // is.
                          fs::create_symlink("elsewhere/old.bmp", dir / "out");
                          return true;
                      },
                      "elsewhere/old.bmp", is_link},
        SpecialOutput{"a_link_to_nothing_yet",
                      [](const ScratchDir& dir) {
                          fs::create_symlink("elsewhere/new.bmp", dir / "out");
                          return true;
                      },
                      "elsewhere/new.bmp", is_link}),
    case_name<SpecialOutput>);

// A FIFO gets the picture straight, as its reader reads it; one that nobody reads is refused at
// once instead of waited on.
TEST(PrepareTest, AFifoOutputIsWrittenToItsReaderAndRefusedWithoutOne) {
    ScratchDir dir;
    write_png(dir / "in.png", scene(64, 48));
    ASSERT_EQ(mkfifo((dir / "out").c_str(), 0600), 0);

    // Opening a FIFO for writing without waiting fails with ENXIO when nobody reads it, and the
    // message is that error's text. A plain opening would block here and hang the test.
    RunResult unread = prepare({"in.png", "out"}, dir.path());
    expect_one_line_error(unread, "out");
    EXPECT_NE(unread.err.find("No such device or address"), std::string::npos) << unread.err;

    Bytes got;
    // The thread waits in its open until a writer comes and then reads to the end of the data. It
    // writes `got` on its own, so nothing may look at `got` before the join.
    std::thread reader([&] { got = read_file(dir / "out"); });
    RunResult written = prepare({"in.png", "out"}, dir.path());
    // Until the reader has the FIFO open, the tool is refused as above, and runs again.
    for (int tries = 0; tries < 100 && written.exit_status != 0 &&
                        written.err.find("No such device") != std::string::npos;
         ++tries) {
        std::this_thread::yield();
        written = prepare({"in.png", "out"}, dir.path());
    }
    if (written.exit_status != 0) {
        // If no run succeeded, the reader may still be waiting for a writer. Opening the FIFO for
        // writing and closing it again gives the reader an end of file; without that the join
        // would never return.
        close(open((dir / "out").c_str(), O_WRONLY));  // lets the reader go
    }
    reader.join();
    EXPECT_EQ(written.exit_status, 0) << written.err;
    // The FIFO's bytes are saved as a plain file so that read_prepared can parse them like those
    // of any other output.
    testing_support::write_file(dir / "read.bmp", got);
    expect_screen_bmp(read_prepared(dir / "read.bmp"));
    EXPECT_TRUE(fs::is_fifo(dir / "out"));
}

// Each row reaches the input by another name: the same word, a path through a subfolder, a
// symbolic link and a hard link. Comparing the names as text would catch only the first.
struct SameFile {
    const char* name;
    const char* output;
    std::function<void(const ScratchDir&)> make;
};

void PrintTo(const SameFile& row, std::ostream* out) {
    *out << row.name;
}

class SameFileTest : public testing::TestWithParam<SameFile> {};

TEST_P(SameFileTest, NeverWritesOverTheInput) {
    const SameFile& same = GetParam();
    ScratchDir dir;
    write_png(dir / "in.png", scene(64, 48));
    same.make(dir);
    // Read after `make`, so that the comparison at the end starts from the input exactly as the
    // tool found it.
    Bytes input = read_file(dir / "in.png");
    std::set<std::string> before = names_in(dir.path());

    RunResult result = prepare({"in.png", same.output}, dir.path());

    expect_one_line_error(result, same.output);
    // The reason must mention the input, so a refusal on some other ground, such as an unwritable
    // output, does not pass.
    EXPECT_NE(result.err.find("input"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(dir / "in.png"), input);
    EXPECT_EQ(names_in(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SameFileTest,
    testing::Values(SameFile{"same_name", "in.png", [](const ScratchDir&) {}},
                    SameFile{"other_spelling", "sub/../in.png",
                             [](const ScratchDir& dir) { fs::create_directory(dir / "sub"); }},
                    SameFile{"symbolic_link", "link.png",
                             [](const ScratchDir& dir) {
                                 fs::create_symlink("in.png", dir / "link.png");
                             }},
                    SameFile{"hard_link", "hard.png",
                             [](const ScratchDir& dir) {
                                 fs::create_hard_link(dir / "in.png", dir / "hard.png");
                             }}),
    case_name<SameFile>);

// What the user is told, and what comes of an output that is hard to write
// -------------------------

TEST(PrepareTest, WritesAnOutputWhoseNameIsAsLongAsAFolderTakes) {
    ScratchDir dir;
    write_png(dir / "in.png", scene(64, 48));
    // 251 letters and the four of .bmp make 255, the longest name that common Linux file systems
    // take. A temporary file named by adding to the output's name would be too long to create.
    const std::string name = std::string(255 - 4, 'a') + ".bmp";

    RunResult result = prepare({"in.png", name}, dir.path());

    EXPECT_EQ(result.exit_status, 0) << result.err;
    expect_screen_bmp(read_prepared(dir / name));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.png", name}));
}

TEST(PrepareTest, APictureTooLargeForTheMemoryLeftSaysSo) {
    // 64 MB of pixels once decoded, from a file of a few hundred kilobytes, and less memory than
    // that for the whole process.
    ScratchDir dir;
    std::vector<uint8_t> grey(4000 * 4000, 200);
    // Written with one channel, so the file holds 16 million grey pixels of a single value, which
    // compress to very little. The tool must need far more memory than the size of the file
    // suggests.
    ASSERT_TRUE(stbi_write_png((dir / "large.png").c_str(), 4000, 4000, 1, grey.data(), 4000));
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's allocator reserves more address space than any limit would leave; it is
    // told the limit itself.
    const char* options = getenv("ASAN_OPTIONS");
    // Copied before setenv is called, because changing the variable may invalidate the pointer
    // that getenv gave.
    std::string saved = options ? options : "";
    setenv("ASAN_OPTIONS",
           (saved + ":allocator_may_return_null=1:max_allocation_size_mb=48").c_str(), 1);
    RunResult result = prepare({"large.png", "out.bmp"}, dir.path());
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
    // Its warning of the allocation it refused, a line of its own, is not the tool's.
    if (result.err.rfind("==", 0) == 0) {
        // Drops the first line up to and including its newline, so that the one-line check below
        // counts only the tool's message.
        result.err.erase(0, result.err.find('\n') + 1);
    }
#else
    // The limit is in kilobytes, so about 61 million bytes of address space for the process, less
    // than the 64 million that the decoded pixels take.
    RunResult result = testing_support::run(
        {"/bin/sh", "-c", "ulimit -v 60000 && exec \"$0\" large.png out.bmp", LENS_PREPARE_EXE},
        dir.path());
#endif

    expect_one_line_error(result, "large.png");
    EXPECT_NE(result.err.find(": not enough memory"), std::string::npos) << result.err;
}

TEST(PrepareTest, OneColourIsCountedAsOne) {
    ScratchDir dir;
    write_png(dir / "red.png", make_image(64, 48, [](int, int) { return Rgb{200, 0, 0}; }));

    RunResult result = prepare({"red.png", "out.bmp"}, dir.path());

    EXPECT_EQ(result.exit_status, 0) << result.err;
    // The comma in front of the number keeps a count that merely ends in 1, such as 21, from
    // matching, and the text after it checks the singular.
    EXPECT_NE(result.out.find(", 1 colour spread dark to light,"), std::string::npos) << result.out;
}

TEST(PrepareTest, ASummaryOrHelpThatCannotBeWrittenExits1WithOneLine) {
    // The summary, the help and the version text must each notice a failed write. Output that goes
    // to a device is usually buffered, so the error may come up only when the buffer is flushed.
    const std::vector<std::string> cases[] = {{"in.png", "out.bmp"}, {"--help"}, {"--version"}};
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args[0]);
        ScratchDir dir;
        write_png(dir / "in.png", scene(64, 48));
        // The arguments are joined without quoting, which works because none of these has a space
        // or a shell character. Only standard output goes to the device, so the message on
        // standard error can still be read.
        std::string command = "exec \"$0\"";
        for (const std::string& arg : args) {
            command += " " + arg;
        }
        // A device that takes no data, as a full disk does.
        RunResult result = testing_support::run(
            {"/bin/sh", "-c", command + " >/dev/full", LENS_PREPARE_EXE}, dir.path());
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(line_count(result.err), 1) << result.err;
        EXPECT_EQ(result.err.rfind("lens-prepare: cannot write to standard output", 0), 0u)
            << result.err;
    }
}

struct BadOptions {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const BadOptions& row, std::ostream* out) {
    *out << row.name;
}

class BadOptionsTest : public testing::TestWithParam<BadOptions> {};

// A wrong command line exits with 2, explains itself in a line of its own and then shows the
// usage, all on standard error. The input is valid, so only the options can be the cause, and no
// output may appear.
TEST_P(BadOptionsTest, ShowUsageAndExit2) {
    ScratchDir dir;
    write_png(dir / "in.png", scene(64, 48));

    RunResult result = prepare(GetParam().args, dir.path());

    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("lens-prepare: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("\nusage: lens-prepare"), std::string::npos) << result.err;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"in.png"});
}

// Covers the wrong number of names, an unknown option, a ramp colour that is absent, too short,
// too long, just past 255 or not numeric, and options that exclude each other.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadOptionsTest,
    testing::Values(BadOptions{"nothing", {}}, BadOptions{"no_output", {"in.png"}},
                    BadOptions{"three_names", {"in.png", "a.bmp", "b.bmp"}},
                    BadOptions{"unknown_option", {"--sharpen", "in.png", "out.bmp"}},
                    BadOptions{"ramp_without_colour", {"in.png", "out.bmp", "--ramp"}},
                    BadOptions{"ramp_of_two", {"--ramp", "1,2", "in.png", "out.bmp"}},
                    BadOptions{"ramp_of_four", {"--ramp", "1,2,3,4", "in.png", "out.bmp"}},
                    BadOptions{"ramp_too_bright", {"--ramp=256,0,0", "in.png", "out.bmp"}},
                    BadOptions{"ramp_not_numbers", {"--ramp", "red", "in.png", "out.bmp"}},
                    BadOptions{"fit_and_stretch", {"--fit", "--stretch", "in.png", "out.bmp"}},
                    BadOptions{"gray_and_ramp", {"--gray", "--ramp", "9,9,9", "in.png", "out.bmp"}},
                    BadOptions{"tone_and_gray", {"--tone", "--gray", "in.png", "out.bmp"}},
                    BadOptions{"ramp_and_tone",
                               {"--ramp", "9,9,9", "--tone", "in.png", "out.bmp"}}),
    case_name<BadOptions>);

TEST(PrepareTest, HelpShowsUsageAndExits0) {
    ScratchDir dir;

    RunResult result = prepare({"--help"}, dir.path());

    EXPECT_EQ(result.exit_status, 0);
    // Help that was asked for goes to standard output and starts with the usage, whereas the usage
    // shown after a mistake goes to standard error below its reason.
    EXPECT_EQ(result.out.rfind("usage: lens-prepare", 0), 0u) << result.out;
    for (const char* option : {"--tone", "--report"}) {
        // Looks for the option at the start of an indented line with a space after it, so a
        // mention inside another option's description does not count.
        EXPECT_NE(result.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    }
    EXPECT_EQ(result.err, "");
}

TEST(PrepareTest, VersionPrintsItAndExits0) {
    ScratchDir dir;

    RunResult result = prepare({"--version"}, dir.path());

    EXPECT_EQ(result.exit_status, 0);
    // The compiler joins the adjacent literals, so the version macro has to be defined as a quoted
    // string. The whole output is compared, which allows no text beyond this line.
    EXPECT_EQ(result.out, "lens-prepare " LENS_PROJECT_VERSION "\n");
    EXPECT_EQ(result.err, "");
}

}  // namespace
