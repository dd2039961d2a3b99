// lens-prepare's reading of its input: every kind of picture it reads, the formats it refuses, the
// bounds it holds to, and what a damaged, hostile or missing file gives.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "prepare/picture_input.h"
#include "tools/prepare/hostile.h"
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
    // that for the whole process. Interlaced, its rows cannot be averaged down as they come.
    ScratchDir dir;
    std::vector<uint8_t> grey(4000 * 4000, 200);
    ASSERT_TRUE(stbi_write_png((dir / "plain.png").c_str(), 4000, 4000, 1, grey.data(), 4000));
    RunResult made = testing_support::run(
        {"/bin/sh", "-c", "convert plain.png -interlace PNG large.png"}, dir.path());
    if (made.exit_status != 0) {
        GTEST_SKIP() << "ImageMagick is needed: " << made.err;
    }

    RunResult result = prepare_within_memory({"large.png", "out.bmp"}, dir.path(), {60000, 48});

    expect_one_line_error(result, "large.png");
    EXPECT_NE(result.err.find(": not enough memory"), std::string::npos) << result.err;
}

// A PNG's rows are averaged down as they are read, from the file itself: a picture of 64 MB of
// pixels reads within that memory, whole.
TEST(PrepareTest, ALargePngReadsWithinAFractionOfItsPixels) {
    ScratchDir dir;
    std::vector<uint8_t> grey(4000 * 4000, 200);
    ASSERT_TRUE(stbi_write_png((dir / "large.png").c_str(), 4000, 4000, 1, grey.data(), 4000));

    RunResult result =
        prepare_within_memory({"--gray", "large.png", "out.bmp"}, dir.path(), {60000, 48});

    ASSERT_EQ(result.exit_status, 0) << result.err;
    Prepared prepared = read_prepared(dir / "out.bmp");
    EXPECT_NEAR(prepared.index(160, 100), 200, 1);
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
        Kind{"bmp_run_length_8", made(COLOURS_64, "-type palette -compress RLE bmp3:v.bmp"),
             "v.bmp", 0, 0, 255},
        Kind{"bmp_124_byte_header_run_length", made(COLOURS_64, "-type palette bmp:v.bmp"), "v.bmp",
             0, 0, 255},
        Kind{"bmp_16_bit", made(SAME, "-define bmp:subtype=RGB565 bmp:v.bmp"), "v.bmp", 4, 8, 255},
        Kind{"jpeg", made(SAME, "-quality 95 v.jpg"), "v.jpg", 2, 40, 255},
        Kind{"jpeg_progressive", made(SAME, "-quality 95 -interlace JPEG v.jpg"), "v.jpg", 2, 40,
             255},
        Kind{"jpeg_grey", made(GREYS, "-quality 95 v.jpg"), "v.jpg", 2, 40, 255},
        Kind{"jpeg_cmyk_adobe", made(SAME, "-colorspace CMYK -quality 95 v.jpg"), "v.jpg", 3, 40,
             255}),
    case_name<Kind>);

// A 4 x 3 BMP with a 16-colour table whose entry i is (i, 2i, 3i), the rest of the file as given.
Bytes four_bit_bmp(int32_t height, uint32_t compression, const Bytes& pixels) {
    Bytes file(14 + 40 + 16 * 4);
    file[0] = 'B';
    file[1] = 'M';
    testing_support::put_u32(file, 10, static_cast<uint32_t>(file.size()));
    testing_support::put_u32(file, 14, 40);
    testing_support::put_u32(file, 18, 4);
    testing_support::put_u32(file, 22, static_cast<uint32_t>(height));
    testing_support::put_u16(file, 26, 1);
    testing_support::put_u16(file, 28, 4);
    testing_support::put_u32(file, 30, compression);
    for (uint8_t i = 0; i < 16; ++i) {
        file[54 + 4 * i] = static_cast<uint8_t>(3 * i);  // blue, green, red
        file[55 + 4 * i] = static_cast<uint8_t>(2 * i);
        file[56 + 4 * i] = i;
    }
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// The red of each pixel, which is its index; -1 where it is transparent.
std::vector<int> indices_of(const prepare::SourcePicture& picture) {
    std::vector<int> red;
    for (int i = 0; i < picture.width * picture.height; ++i) {
        const uint8_t* pixel = picture.rgba.get() + 4 * static_cast<size_t>(i);
        red.push_back(pixel[3] == 255 ? pixel[0] : -1);
    }
    return red;
}

TEST(PrepareTest, RunLength4BitAndTopFirstBmpsReadAsTheirRowsSay) {
    struct Case {
        const char* name;
        Bytes file;
        std::vector<int> rows_top_first;
    };
    const Case cases[] = {
        // Bottom row first: a run of 1,2,1,2; then 3 indices as they stand and one skipped by the
        // end of the row; then a move of 2 right and nothing more on the top row.
        {"run-length",
         four_bit_bmp(3, 2, {4, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 2, 0, 1, 0x77, 0, 1}),
         {-1, -1, 7, -1, 3, 4, 5, -1, 1, 2, 1, 2}},
        {"top first, as they stand",
         four_bit_bmp(-3, 0, {0x12, 0x34, 0, 0, 0x56, 0x78, 0, 0, 0x9a, 0xbc, 0, 0}),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare::SourcePicture picture;
        std::string why;
        ASSERT_TRUE(
            prepare::decode_picture(c.file.data(), c.file.size(), "p.bmp", {}, &picture, &why))
            << why;
        EXPECT_EQ(picture.width, 4);
        EXPECT_EQ(picture.height, 3);
        EXPECT_EQ(indices_of(picture), c.rows_top_first);
        EXPECT_EQ(picture.damage, "");
    }
}

// Phone photos: the stored pixels and the tag that turns them upright --------------------------

struct Orientation {
    const char* name;
    uint16_t tag;
    const char* stored;  // ImageMagick's operation that makes the stored pixels of the upright
};

void PrintTo(const Orientation& row, std::ostream* out) {
    *out << row.name;
}

class OrientationTest : public MadeByImageTool, public testing::WithParamInterface<Orientation> {};

TEST_P(OrientationTest, TurnsThePhotoUpright) {
    const Orientation& row = GetParam();
    Image upright = scene(48, 64);  // a portrait photo
    write_png(dir_ / "upright.png", upright);
    std::string command = std::string("convert upright.png ") + row.stored + " -quality 95 s.jpg";
    RunResult made = testing_support::run({"/bin/sh", "-c", command}, dir_.path());
    ASSERT_EQ(made.exit_status, 0) << made.err;
    testing_support::write_file(dir_ / "tagged.jpg",
                                with_orientation_tag(read_file(dir_ / "s.jpg"), row.tag));

    prepare::SourcePicture got;
    std::string why;
    ASSERT_TRUE(prepare::read_picture((dir_ / "tagged.jpg").string(), {}, &got, &why)) << why;

    ASSERT_EQ(got.width, 48);
    ASSERT_EQ(got.height, 64);
    EXPECT_EQ(got.declared_width, 48);
    EXPECT_EQ(got.declared_height, 64);
    EXPECT_EQ(got.orientation, row.tag);
    double off = 0;
    for (int i = 0; i < 48 * 64; ++i) {
        const uint8_t* pixel = got.rgba.get() + 4 * static_cast<size_t>(i);
        Rgb want = upright.pixels[static_cast<size_t>(i)];
        off += abs(pixel[0] - want.r) + abs(pixel[1] - want.g) + abs(pixel[2] - want.b);
    }
    EXPECT_LE(off / (3.0 * 48 * 64), 3.0);
}

INSTANTIATE_TEST_SUITE_P(Tags, OrientationTest,
                         testing::Values(Orientation{"as_stored", 1, ""},
                                         Orientation{"mirrored", 2, "-flop"},
                                         Orientation{"upside_down", 3, "-rotate 180"},
                                         Orientation{"mirrored_top_to_bottom", 4, "-flip"},
                                         Orientation{"transposed", 5, "-transpose"},
                                         Orientation{"turned_clockwise", 6, "-rotate -90"},
                                         Orientation{"transversed", 7, "-transverse"},
                                         Orientation{"turned_anticlockwise", 8, "-rotate 90"}),
                         case_name<Orientation>);

TEST(PrepareTest, TheSummarySaysAPhotoWasTurned) {
    ScratchDir dir;
    write_jpeg(dir / "s.jpg", scene(64, 48));
    testing_support::write_file(dir / "phone.jpg",
                                with_orientation_tag(read_file(dir / "s.jpg"), 6));

    RunResult result = prepare({"phone.jpg", "out.bmp"}, dir.path());

    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("from phone.jpg (48x64, turned upright by its orientation tag, "),
              std::string::npos)
        << result.out;
}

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

INSTANTIATE_TEST_SUITE_P(
    Seeds, HostileFileTest,
    testing::Values(Hostile{"pnm_16_bit", "pnm-16-bit-header-only.pgm", "(a PNM file)"},
                    Hostile{"pnm_16_bit_small", "rgb16.ppm", "(a PNM file)"},
                    Hostile{"hdr_run_of_0", "hdr-run-of-0.hdr", "(an HDR file)"},
                    Hostile{"psd_alpha", "rgba.psd", "(a PSD file)"},
                    Hostile{"tga_61_bytes", "tga-61-bytes.tga", "(a TGA file)"},
                    Hostile{"bmp_width_0", "bmp-width-0.bmp", "has no pixels: 0x200"},
                    Hostile{"bmp_height_0", "bmp-height-0.bmp", "has no pixels: 320x0"},
                    Hostile{"png_width_0", "png-width-0.png", "has no pixels: 0x"},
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
                    Hostile{"png_empty_idat", "png-empty-idat.png", "damaged PNG"}),
    case_name<Hostile>);

// Small files that once cost gigabytes or minutes, made here. Each now ends as the row says (a
// picture of what it holds, or one line of why not) within 600 MB and 30 s of CPU, bounds that
// each of them once broke; it takes a few seconds at most.
struct Costly {
    const char* name;
    std::function<hostile::Bytes()> make;  // written to `file`
    const char* file;
    // A shell command that runs the tool, as LIMITED, on it; the file itself when null.
    const char* command;
    int status;
    const char* said;  // in the summary (status 0) or the one-line error
};

void PrintTo(const Costly& row, std::ostream* out) {
    *out << row.name;
}

class CostlyFileTest : public testing::TestWithParam<Costly> {};

constexpr uint32_t MIB = 1 << 20;

// The tool, bounded alone: by the shell's limits, or, under the address sanitizer, whose allocator
// reserves more address space than that leaves, by the sanitizer's largest allocation.
std::string within_bounds(std::string command) {
#ifdef __SANITIZE_ADDRESS__
    const char* limited =
        "sh -c 'ulimit -t 30 && ASAN_OPTIONS=\"$ASAN_OPTIONS:allocator_may_return_null=1:"
        "max_allocation_size_mb=600\" exec \"$0\" \"$@\"' \"$0\"";
#else
    const char* limited = "sh -c 'ulimit -v 614400 && ulimit -t 30 && exec \"$0\" \"$@\"' \"$0\"";
#endif
    std::string placeholder = "LIMITED";
    command.replace(command.find(placeholder), placeholder.size(), limited);
    return command;
}

TEST_P(CostlyFileTest, StaysWithinBoundsAndSaysWhatItRead) {
    const Costly& row = GetParam();
    ScratchDir dir;
    testing_support::write_file(dir / row.file, row.make());
    std::string command =
        row.command ? row.command : std::string("LIMITED '") + row.file + "' out.bmp";

    RunResult result = testing_support::run(
        {"/bin/sh", "-c", within_bounds(command), LENS_PREPARE_EXE}, dir.path());

    if (row.status == 0) {
        ASSERT_EQ(result.exit_status, 0) << result.err;
        EXPECT_NE(result.out.find(row.said), std::string::npos) << result.out;
        expect_screen_bmp(read_prepared(dir / "out.bmp"));
    } else {
        expect_one_line_error(result, row.command ? "/dev/stdin" : row.file);
        EXPECT_NE(result.err.find(row.said), std::string::npos) << result.err;
    }
}

const char* const ZEROS_AFTER_BM =
    "(printf BM; head -c 1200000000 /dev/zero) | LIMITED /dev/stdin out.bmp";
const char* const ZEROS_AFTER_A_PNG_HEADER =
    "(cat big.png; head -c 800000000 /dev/zero) | LIMITED /dev/stdin out.bmp";

INSTANTIATE_TEST_SUITE_P(
    Shapes, CostlyFileTest,
    testing::Values(
        Costly{"png_of_1000_text_chunks",
               [] { return hostile::png_of_text_chunks(1000, 16 * MIB - 4096); }, "text.png",
               nullptr, 0, "(1x1, "},
        Costly{"jpeg_of_999_empty_scans_in_full_colour",
               [] { return hostile::jpeg_of_empty_scans(11585, 11585, 999, 3, 1, 1); }, "s.jpg",
               nullptr, 1, "too large: a progressive JPEG of 11585x11585 needs more than 400 MiB"},
        Costly{"jpeg_of_999_empty_scans_in_cmyk",
               [] { return hostile::jpeg_of_empty_scans(11585, 11585, 999, 4, 1, 1); }, "s.jpg",
               nullptr, 1, "too large: a progressive JPEG"},
        Costly{"jpeg_of_999_empty_scans_in_halved_colour",
               [] { return hostile::jpeg_of_empty_scans(11585, 11585, 999, 3, 2, 2); }, "s.jpg",
               nullptr, 0, "(11585x11585, only its first 170 scans read, more would take too long"},
        Costly{"jpeg_of_1001_small_scans",
               [] { return hostile::jpeg_of_empty_scans(64, 64, 1001, 3, 1, 1); }, "s.jpg", nullptr,
               0, "(64x64, only its first 1000 scans read"},
        Costly{"webp_animated_on_a_large_canvas",
               [] { return hostile::animated_webp(11585, 11585, 1, 1); }, "a.webp", nullptr, 0,
               "(11585x11585, "},
        Costly{"webp_canvas_16_million_wide",
               [] { return hostile::webp_canvas_header(1 << 24, 1); }, "wide.webp", nullptr, 1,
               "too large: 16777216x1"},
        Costly{"png_wider_than_a_side_may_be",
               [] { return hostile::png_header((1 << 20) + 1, 1, 16); }, "wide.png", nullptr, 1,
               "too large: 1048577x1"},
        Costly{"empty_file", [] { return hostile::Bytes{}; }, "empty.png", nullptr, 1,
               "empty file"},
        Costly{"pipe_of_zeros_after_bm", [] { return hostile::Bytes{}; }, "unused", ZEROS_AFTER_BM,
               1, "damaged BMP (no picture header)"},
        Costly{"pipe_of_a_png_too_large", [] { return hostile::png_header(12000, 12000, 0); },
               "big.png", ZEROS_AFTER_A_PNG_HEADER, 1, "too large: 12000x12000"}),
    case_name<Costly>);

// Files cut short, or broken off, keep what they had -------------------------------------------

struct Broken {
    const char* name;
    const char* make;  // writes whole.EXT from src.png
    const char* file;
    std::function<void(Bytes*)> cut;
    const char* said;   // in the summary
    bool bottom_there;  // the picture's bottom row is there
};

void PrintTo(const Broken& row, std::ostream* out) {
    *out << row.name;
}

class BrokenFileTest : public MadeByImageTool, public testing::WithParamInterface<Broken> {};

TEST_P(BrokenFileTest, KeepsWhatItHadAndSaysWhatIsMissing) {
    const Broken& row = GetParam();
    write_png(dir_ / "src.png", scene(320, 400));
    RunResult made = testing_support::run({"/bin/sh", "-c", row.make}, dir_.path());
    ASSERT_EQ(made.exit_status, 0) << row.make << ": " << made.err;
    Bytes file = read_file(dir_ / row.file);
    row.cut(&file);
    testing_support::write_file(dir_ / "broken", file);

    RunResult result = prepare({"--stretch", "--gray", "broken", "out.bmp"}, dir_.path());

    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find(row.said), std::string::npos) << result.out;
    Prepared prepared = read_prepared(dir_ / "out.bmp");
    Image reference = reference_screen(scene(320, 400), Crop{0, 0, 320, 400});
    for (int y : {0, HEIGHT / 2, HEIGHT - 1}) {
        bool there = y < HEIGHT - 1 || row.bottom_there;
        int want = there ? static_cast<int>(lightness(reference.at(160, y))) : 0;
        EXPECT_NEAR(prepared.index(160, y), want, there ? 12 : 0) << "row " << y;
    }
}

void drop_bytes(Bytes* file, size_t count) {
    file->erase(file->end() - static_cast<std::ptrdiff_t>(count), file->end());
}

// Keeps the first `share` of the file's bytes and ends it with an end marker, as a program that
// stopped writing its data would.
void stop_at_end_marker(Bytes* file, double share) {
    file->resize(static_cast<size_t>(static_cast<double>(file->size()) * share));
    file->insert(file->end(), {0xff, 0xd9});
}

void keep_share(Bytes* file, double share) {
    file->resize(static_cast<size_t>(static_cast<double>(file->size()) * share));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, BrokenFileTest,
    testing::Values(
        Broken{"jpeg_without_its_end_marker", "convert src.png whole.jpg", "whole.jpg",
               [](Bytes* file) { drop_bytes(file, 2); }, "its end marker missing", true},
        Broken{"jpeg_whose_data_stops_at_a_marker", "convert src.png whole.jpg", "whole.jpg",
               [](Bytes* file) { stop_at_end_marker(file, 0.6); }, "cut short after row ", false},
        Broken{"jpeg_progressive_cut_short", "convert src.png -interlace JPEG whole.jpg",
               "whole.jpg", [](Bytes* file) { keep_share(file, 0.6); }, "cut short in scan ", true},
        Broken{"png_interlaced_cut_at_nine_tenths",
               "convert src.png -interlace PNG png24:whole.png", "whole.png",
               [](Bytes* file) { keep_share(file, 0.9); }, "cut short in interlaced pass ", true},
        Broken{"gif_interlaced_without_its_last_2_bytes",
               "convert src.png -interlace GIF whole.gif", "whole.gif",
               [](Bytes* file) { drop_bytes(file, 2); }, "cut short in interlaced pass 4 of 4",
               true},
        Broken{"webp_animated_one_byte_short",
               "convert src.png \\( src.png -negate \\) -define webp:lossless=true whole.webp",
               "whole.webp", [](Bytes* file) { drop_bytes(file, 1); }, "(320x400, stretched", true},
        Broken{"webp_animated_cut_in_its_first_frame",
               "convert src.png \\( src.png -negate \\) -quality 90 whole.webp", "whole.webp",
               [](Bytes* file) { keep_share(file, 0.3); }, "cut short after row ", false}),
    case_name<Broken>);

TEST(PrepareTest, AProgressiveJpegTooLargeForTheMemoryLeftSaysSo) {
    // The coefficients of all its scans, 96 MB, are held until the last one.
    ScratchDir dir;
    std::vector<uint8_t> noise(4000 * 4000 * 3);
    for (size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<uint8_t>(i * 7919 % 251);
    }
    ASSERT_TRUE(stbi_write_png((dir / "n.png").c_str(), 4000, 4000, 3, noise.data(), 12000));
    RunResult made = testing_support::run(
        {"/bin/sh", "-c", "convert n.png -interlace JPEG -quality 50 large.jpg"}, dir.path());
    if (made.exit_status != 0) {
        GTEST_SKIP() << "ImageMagick is needed: " << made.err;
    }

    RunResult result = prepare_within_memory({"large.jpg", "out.bmp"}, dir.path(), {60000, 16});

    expect_one_line_error(result, "large.jpg");
    EXPECT_NE(result.err.find(": not enough memory"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace prepare_test
