// lens-prepare's reading of its input: every kind of picture it reads, the formats it refuses, the
// bounds it holds to, and what a damaged, hostile or missing file gives.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "prepare/picture_input.h"
#include "tools/prepare/prepared.h"

namespace prepare_test {
namespace {

using testing_support::read_file;

// One row of the table. The same file string is the input argument of the run and the name the
// error must mention, so it is relative to the scratch folder, or absolute as /dev/zero is. The
// reason is matched as a substring of standard error.
struct BadInput {
    const char* name;
    const char* file;
    // Puts the input into the scratch folder before the run; it does nothing where the row needs
    // no file there.
    std::function<void(const ScratchDir&)> make;
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failure would show the parameter as raw bytes.
void PrintTo(const BadInput& row, std::ostream* out) {
    *out << row.name;
}

class BadInputTest : public testing::TestWithParam<BadInput> {};

// Lists the folder before and after the run, so that a partly written out.bmp or a leftover
// temporary file fails the test as surely as a wrong message.
TEST_P(BadInputTest, SaysWhyAndWritesNothing) {
    const BadInput& bad = GetParam();
    ScratchDir dir;
    bad.make(dir);
    // Taken after make has run, so the input is in both listings and only what the tool adds or
    // removes can make them differ.
    std::set<std::string> before = names_in(dir.path());

    RunResult result = prepare({bad.file, "out.bmp"}, dir.path());

    expect_one_line_error(result, bad.file);
    EXPECT_NE(result.err.find(bad.reason), std::string::npos) << result.err;
    EXPECT_EQ(names_in(dir.path()), before);
}

// Encodes through a file in a scratch folder of its own, so the calling row's folder gets only the
// file that the row itself writes.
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
                                 // Six bytes of text under a .png name: the extension alone must
                                 // not make it a picture.
                                 testing_support::write_file(dir / "notes.png",
                                                             Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
                             },
                             "not a picture"},
                    BadInput{"cut_short", "cut.png",
                             [](const ScratchDir& dir) {
                                 Bytes png = png_bytes();
                                 // Half the file still begins with the PNG signature, so it is
                                 // taken for a PNG and fails in decoding. No row comes out of it,
                                 // which makes it an error; a cut file that does yield rows
                                 // succeeds, as CutShortTest expects.
                                 png.resize(png.size() / 2);
                                 testing_support::write_file(dir / "cut.png", png);
                             },
                             "damaged PNG (cut short before its first row)"},
                    // Read whole, it would be a gigabyte read for nothing.
                    BadInput{"endless_device", "/dev/zero", [](const ScratchDir&) {},
                             "not a picture lens-prepare reads"},
                    BadInput{"a_folder", "pictures",
                             [](const ScratchDir& dir) { fs::create_directory(dir / "pictures"); },
                             "Is a directory"}),
    case_name<BadInput>);

TEST(PrepareTest, APictureTooLargeForTheMemoryLeftSaysSo) {
    // 64 MB of pixels once decoded, from a file of a few hundred kilobytes, and less memory than
    // that for the whole process.
    ScratchDir dir;
    // One byte a pixel and a single value throughout, which is why so large a picture compresses
    // to a small file.
    std::vector<uint8_t> grey(4000 * 4000, 200);
    // The last argument is the length of a row in bytes: 4000 pixels of one channel.
    ASSERT_TRUE(stbi_write_png((dir / "large.png").c_str(), 4000, 4000, 1, grey.data(), 4000));

    // At four bytes a pixel the picture takes 4000 x 4000 x 4 = 64,000,000 bytes, or 62,500 KB.
    // That is more than the 60,000 KB of address space, and as one allocation more than the 48 MB
    // allowed under the sanitizer, so the run must fail under either kind of limit.
    RunResult result = prepare_within_memory({"large.png", "out.bmp"}, dir.path(), {60000, 48});

    expect_one_line_error(result, "large.png");
    EXPECT_NE(result.err.find(": not enough memory"), std::string::npos) << result.err;
}

// Kinds of picture ------------------------------------------------------------------------------

// Each kind is made by ImageMagick from one 8-bit RGB picture (src.png, written by stb), together
// with the 8-bit RGB picture it must read as (ref.png): src.png itself, or what the kind keeps of
// it (its greys, 64 colours of it).
struct Kind {
    // A row passes when the file named here, read by lens-prepare's own reader, matches ref.png
    // within the two tolerances. Both are 0 where the kind keeps the reference exactly.
    const char* name;
    // A std::string, as made() joins it from a shared start and the row's own ending.
    std::string make;  // a shell command in the folder of src.png that writes ref.png and `file`
    const char* file;
    double mean_off;  // the largest mean difference from ref.png allowed, per channel
    int worst_off;    // and the largest in any one channel of any one pixel
    int alpha;        // what every pixel's alpha must be
};

void PrintTo(const Kind& row, std::ostream* out) {
    *out << row.name;
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second testing::Test base.
class KindOfPictureTest : public MadeByImageTool, public testing::WithParamInterface<Kind> {};

// Calls the reader in this process instead of running the tool, so the pixels are compared before
// scaling and the palette can change them. The sizes are asserted first because the loop uses one
// index for both pictures.
TEST_P(KindOfPictureTest, ReadsAsTheSamePictureIn8BitRgb) {
    const Kind& kind = GetParam();
    write_png(dir_ / "src.png", scene(96, 64));
    RunResult result = testing_support::run({"/bin/sh", "-c", kind.make}, dir_.path());
    ASSERT_EQ(result.exit_status, 0) << kind.make << ": " << result.err;
    Image want = decode(dir_ / "ref.png");

    prepare::SourcePicture got;
    std::string why;
    ASSERT_TRUE(prepare::read_picture((dir_ / kind.file).string(), {}, &got, &why)) << why;

    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    // A complete file must not be reported as damaged, even when its pixels are right.
    EXPECT_EQ(got.damage, "");
    double off = 0;
    int worst = 0;
    int wrong_alpha = 0;
    for (int i = 0; i < got.width * got.height; ++i) {
        // Four bytes a pixel with no padding between rows, top row first like the reference, so
        // pixel i starts at byte 4 * i.
        const uint8_t* pixel = got.rgba.get() + 4 * static_cast<size_t>(i);
        Rgb w = want.pixels[static_cast<size_t>(i)];
        // The bytes are promoted to int before the subtraction, so a negative difference does not
        // wrap round.
        for (int d : {abs(pixel[0] - w.r), abs(pixel[1] - w.g), abs(pixel[2] - w.b)}) {
            off += d;
            worst = std::max(worst, d);
        }
        // One step of slack, because half of 255 is 127.5 and may be stored as 127 or 128. The
        // pixels that are off are counted and reported once, not one failure for each.
        wrong_alpha += abs(pixel[3] - kind.alpha) > 1;
    }
    // off sums three channels, hence the 3.0. For 96 x 64 pixels that is 18,432 samples, so a
    // mean_off of 3 allows a total of 55,296.
    EXPECT_LE(off / (3.0 * got.width * got.height), kind.mean_off);
    EXPECT_LE(worst, kind.worst_off);
    EXPECT_EQ(wrong_alpha, 0);
}

// The starts of the commands. Each writes ref.png and ends with an open convert and a space, to
// which the row adds its options and output name. Here the reference is the source itself.
const char* const SAME = "cp src.png ref.png && convert src.png ";
// The picture and its reference both come from grey.png, so the loss of colour is not counted as
// an error of the reader.
const char* const GREYS =
    "convert src.png -colorspace gray -depth 8 grey.png && convert grey.png -type truecolor "
    "png24:ref.png && convert grey.png ";
// The colours are cut to 64 before ref.png is written, and the picture is then made from ref.png.
// It fits a palette of 256 without further loss, so those rows can demand an exact match.
const char* const COLOURS_64 = "convert src.png -colors 64 png24:ref.png && convert ref.png ";

std::string made(const char* start, const char* rest) {
    return std::string(start) + rest;
}

// Lossy kinds get a small mean and a wide worst case, since a few pixels at edges may be far off.
// RGB565 keeps five bits of red and blue, steps of about 8, hence a worst of 8. The animated rows
// add a negated second frame, so showing the wrong frame would be far outside the tolerance.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KindOfPictureTest,
    testing::Values(
        Kind{"png_16_bit", made(SAME, "-depth 16 png48:v.png"), "v.png", 0, 0, 255},
        Kind{"png_grey", made(GREYS, "-define png:color-type=0 v.png"), "v.png", 0, 0, 255},
        Kind{"png_grey_16_bit",
             made(GREYS, "-define png:color-type=0 -define png:bit-depth=16 v.png"), "v.png", 0, 0,
             255},
        Kind{"png_alpha",
             made(SAME, "-alpha set -channel A -evaluate set 50% +channel png32:v.png"), "v.png", 0,
             0, 128},
        Kind{"png_palette", made(COLOURS_64, "png8:v.png"), "v.png", 0, 0, 255},
        Kind{"png_interlaced", made(SAME, "-interlace PNG png24:v.png"), "v.png", 0, 0, 255},
        Kind{"gif", made(COLOURS_64, "v.gif"), "v.gif", 0, 0, 255},
        Kind{"gif_interlaced", made(COLOURS_64, "-interlace GIF v.gif"), "v.gif", 0, 0, 255},
        Kind{"gif_animated_first_frame", made(COLOURS_64, "\\( ref.png -negate \\) -loop 0 v.gif"),
             "v.gif", 0, 0, 255},
        Kind{"webp_lossless", made(SAME, "-define webp:lossless=true v.webp"), "v.webp", 0, 0, 255},
        Kind{"webp_animated_first_frame",
             made(SAME, "\\( src.png -negate \\) -define webp:lossless=true v.webp"), "v.webp", 0,
             0, 255},
        Kind{"webp_lossy", made(SAME, "-quality 95 v.webp"), "v.webp", 3, 40, 255},
        Kind{"bmp_24_bit", made(SAME, "bmp3:v.bmp"), "v.bmp", 0, 0, 255},
        Kind{"bmp_32_bit_alpha", made(SAME, "-alpha set bmp:v.bmp"), "v.bmp", 0, 0, 255},
        Kind{"bmp_8_bit_palette", made(COLOURS_64, "-type palette -compress none bmp3:v.bmp"),
             "v.bmp", 0, 0, 255},
        Kind{"bmp_16_bit", made(SAME, "-define bmp:subtype=RGB565 bmp:v.bmp"), "v.bmp", 4, 8, 255},
        Kind{"jpeg", made(SAME, "-quality 95 v.jpg"), "v.jpg", 2, 40, 255},
        Kind{"jpeg_progressive", made(SAME, "-quality 95 -interlace JPEG v.jpg"), "v.jpg", 2, 40,
             255},
        Kind{"jpeg_grey", made(GREYS, "-quality 95 v.jpg"), "v.jpg", 2, 40, 255},
        Kind{"jpeg_cmyk_adobe", made(SAME, "-colorspace CMYK -quality 95 v.jpg"), "v.jpg", 3, 40,
             255}),
    case_name<Kind>);

TEST(PrepareTest, AFormatIsToldByItsBytesNotItsName) {
    ScratchDir dir;
    write_jpeg(dir / "photo.png", scene(64, 48));

    RunResult result = prepare({"photo.png", "out.bmp"}, dir.path());

    EXPECT_EQ(result.exit_status, 0) << result.err;
    expect_screen_bmp(read_prepared(dir / "out.bmp"));
}

// Cut short
// ----------------------------------------------------------------------------------------

struct CutShort {
    const char* name;
    const char* make;  // writes whole.EXT from src.png
    // Must be the name that make writes, as the test reads the whole file back from there.
    const char* file;
    bool bottom_first;  // the file holds the bottom row first, as a BMP does
};

void PrintTo(const CutShort& row, std::ostream* out) {
    *out << row.name;
}

class CutShortTest : public MadeByImageTool, public testing::WithParamInterface<CutShort> {};

// The rows that were there are the picture, and the summary says where it ended; the rest is
// transparent, shown black. The file is a tall picture cut after three fifths of its bytes.
TEST_P(CutShortTest, GivesTheRowsThatWereThere) {
    const CutShort& cut = GetParam();
    // With --stretch, 320 x 400 puts one picture column in each screen column and two picture rows
    // in each screen row, so screen row 0 shows rows 0 and 1, and row 199 shows rows 398 and 399.
    write_png(dir_ / "src.png", scene(320, 400));
    RunResult made = testing_support::run({"/bin/sh", "-c", cut.make}, dir_.path());
    ASSERT_EQ(made.exit_status, 0) << cut.make << ": " << made.err;
    Bytes whole = read_file(dir_ / cut.file);
    // Multiplies before dividing: 1000 bytes become 600, whereas 3 / 5 on its own is 0 in
    // integers.
    whole.resize(whole.size() * 3 / 5);
    // The cut file has no extension, so its format can only be told from its bytes.
    testing_support::write_file(dir_ / "cut", whole);

    // --stretch keeps the top and bottom rows on the screen; the default fitting would crop this
    // tall picture to its middle 240 rows. With --gray an index can be compared directly with a
    // grey level.
    RunResult result = prepare({"--stretch", "--gray", "cut", "out.bmp"}, dir_.path());

    ASSERT_EQ(result.exit_status, 0) << result.err;
    // A picture cut short is still a success: the note about it belongs in the summary on standard
    // output.
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(", cut short after row "), std::string::npos) << result.out;
    Prepared prepared = read_prepared(dir_ / "out.bmp");
    ASSERT_EQ(prepared.pixels.size(), static_cast<size_t>(WIDTH * HEIGHT));
    Image reference = reference_screen(scene(320, 400), Crop{0, 0, 320, 400});
    // For a BMP the row present is 199 and the one never read is 0; for the other formats it is
    // the other way round.
    int there = cut.bottom_first ? HEIGHT - 1 : 0;
    int never_read = HEIGHT - 1 - there;
    EXPECT_NEAR(prepared.index(160, there), lightness(reference.at(160, there)), 3)
        << "the first row in the file";
    EXPECT_EQ(prepared.index(160, never_read), 0) << "the last row in the file, never read";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CutShortTest,
    testing::Values(CutShort{"png", "convert src.png png24:whole.png", "whole.png", false},
                    CutShort{"jpeg", "convert src.png whole.jpg", "whole.jpg", false},
                    CutShort{"webp", "convert src.png -quality 90 whole.webp", "whole.webp", false},
                    CutShort{"bmp", "convert src.png bmp3:whole.bmp", "whole.bmp", true},
                    CutShort{"gif", "convert src.png whole.gif", "whole.gif", false}),
    case_name<CutShort>);

// Hostile files
// ------------------------------------------------------------------------------------

// The fuzz target's seeds: formats lens-prepare does not read, and files made to crash, hang or
// swell a reader.
const fs::path SEEDS = fs::path(LENS_SOURCE_DIR) / "fuzz" / "corpus" / "prepare";

// The file is copied from the seeds under its own name, which is also the name the error must
// mention.
struct Hostile {
    const char* name;
    const char* file;
    const char* reason;
};

void PrintTo(const Hostile& row, std::ostream* out) {
    *out << row.name;
}

class HostileFileTest : public testing::TestWithParam<Hostile> {};

// Refused before anything is decoded, in one line that says why; a run that hangs is stopped.
TEST_P(HostileFileTest, IsRefusedInOneLineThatSaysWhy) {
    const Hostile& hostile = GetParam();
    ScratchDir dir;
    fs::copy_file(SEEDS / hostile.file, dir / hostile.file);

    // timeout kills the run after 60 seconds and exits with 124. The check below wants status 1,
    // so a hang shows up as a failure instead of blocking the suite.
    RunResult result = testing_support::run(
        {"/usr/bin/timeout", "60", LENS_PREPARE_EXE, hostile.file, "out.bmp"}, dir.path());

    expect_one_line_error(result, hostile.file);
    EXPECT_NE(result.err.find(hostile.reason), std::string::npos) << result.err;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{hostile.file});
}

// The sizes reach both limits. 15000 x 15000 is within the limit for a side, but its 225,000,000
// pixels exceed 134,217,728. The height of INT_MIN has to be reported as 2147483648, which a
// 32-bit int cannot hold, so the sign must be dropped in a wider type.
INSTANTIATE_TEST_SUITE_P(
    Seeds, HostileFileTest,
    testing::Values(Hostile{"pnm_16_bit", "pnm-16-bit-header-only.pgm", "(a PNM file)"},
                    Hostile{"pnm_16_bit_small", "rgb16.ppm", "(a PNM file)"},
                    Hostile{"hdr_run_of_0", "hdr-run-of-0.hdr", "(an HDR file)"},
                    Hostile{"psd_alpha", "rgba.psd", "(a PSD file)"},
                    Hostile{"tga_61_bytes", "tga-61-bytes.tga", "(a TGA file)"},
                    Hostile{"bmp_width_0", "bmp-width-0.bmp", "has no pixels: 0x200"},
                    Hostile{"bmp_height_0", "bmp-height-0.bmp", "has no pixels: 320x0"},
                    Hostile{"png_width_0", "png-width-0.png", "damaged PNG"},
                    Hostile{"bmp_height_int_min", "bmp-height-int-min.bmp",
                            "too large: 1x2147483648, the limit is 1,048,576 pixels on a side"},
                    Hostile{"bmp_15000_square", "bmp-15000-square.bmp",
                            "too large: 15000x15000, the limit is 134,217,728 pixels"},
                    Hostile{"jpeg_30000_square", "jpeg-30000-square.jpg", "too large: 30000x30000"},
                    Hostile{"png_20000_square", "png-20000-square.png", "too large: 20000x20000"},
                    Hostile{"gif_65535_square", "gif-65535-square.gif", "too large: 65535x65535"},
                    Hostile{"webp_16384_square", "webp-16384-square.webp",
                            "too large: 16384x16384"},
                    Hostile{"jpeg_huffman_272_codes", "jpeg-huffman-272-codes.jpg", "damaged JPEG"},
                    Hostile{"png_empty_idat", "png-empty-idat.png", "damaged PNG"},
                    Hostile{"bmp_run_length", "rle.bmp", "run-length compressed BMP"}),
    case_name<Hostile>);

}  // namespace
}  // namespace prepare_test
