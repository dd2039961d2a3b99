// What the tests of lens-prepare share: pictures they make (written and decoded with stb, or made
// by ImageMagick), lens-prepare run as a subprocess, what it wrote taken straight from the file's
// bytes, and plain references to hold it against.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"

namespace prepare_test {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::RunResult;
using testing_support::ScratchDir;

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;
constexpr size_t BMP_BYTES = 1078 + WIDTH * HEIGHT;

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

void PrintTo(const Rgb& c, std::ostream* out);

inline const Rgb BLACK{0, 0, 0};
inline const Rgb WHITE{255, 255, 255};

// A picture with square pixels, rows top first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

Image make_image(int width, int height, const std::function<Rgb(int, int)>& colour);
// Smooth, with red across, green down and blue in waves: a flipped, mirrored, shifted or
// channel-swapped result is far from it.
Image scene(int width, int height);

void write_png(const fs::path& path, const Image& image);
void write_jpeg(const fs::path& path, const Image& image);
// The JPEG with an EXIF block after its start that holds the Orientation tag alone, as a camera
// writes it (little-endian TIFF).
Bytes with_orientation_tag(const Bytes& jpeg, uint16_t orientation);
// The pixels a decoder sees in the file: for a JPEG, not quite those it was made from.
Image decode(const fs::path& path);

// What lens-prepare wrote, taken straight from the file's bytes.
struct Prepared {
    Bytes file;
    int width = 0;
    int height = 0;
    int bits = 0;
    uint8_t palette[768] = {};
    std::vector<uint8_t> pixels;  // rows top first

    uint8_t index(int x, int y) const { return pixels[static_cast<size_t>(y * WIDTH + x)]; }
    Rgb entry(int i) const { return {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]}; }
    Rgb at(int x, int y) const { return entry(index(x, y)); }
};

Prepared read_prepared(const fs::path& path);

double decode_srgb(int coded);
double encode_srgb255(double linear);
double luminance(Rgb c);
// The grey level of the same luminance.
double lightness(Rgb c);

// The part of a picture that a screen-filling fit shows, in picture pixels.
struct Crop {
    double x, y, width, height;
};

Crop whole(const Image& image);
// The screen shows 320 x 200 as 4:3: the 4:3 middle of the picture.
Crop middle(const Image& image);
// A plain reference: each screen pixel is the mean of the picture pixels whose centres fall in
// its footprint, or the pixel under its centre when none does.
Image reference_screen(const Image& image, Crop crop);
std::array<double, 3> mean_error(const Prepared& prepared, const Image& reference);

RunResult prepare(const std::vector<std::string>& args, const fs::path& cwd);

// A bound on the memory of one run: on its address space, or under the address sanitizer, whose
// allocator reserves more address space than any such bound would leave, on each allocation.
struct MemoryLimit {
    int address_space_kb;
    int largest_allocation_mb;
};

// lens-prepare with `args`, within `limit`. The sanitizer's warning of an allocation it refused,
// a line of its own, is taken off standard error: it is not the tool's.
RunResult prepare_within_memory(const std::vector<std::string>& args, const fs::path& cwd,
                                MemoryLimit limit);

// Each table row's name names its test case.
template <class Row>
std::string case_name(const testing::TestParamInfo<Row>& row) {
    return row.param.name;
}

std::set<std::string> names_in(const fs::path& folder);
int line_count(const std::string& text);

// A 320 x 200 8-bit BMP whose palette runs from dark to light.
void expect_screen_bmp(const Prepared& prepared);
// Exit status 1, nothing on standard output, one line on standard error that names `name`.
void expect_one_line_error(const RunResult& result, const std::string& name);

// Horizontal neighbours with different indices: dithering scatters them, plain mapping leaves
// bands of one index.
int index_changes(const Prepared& prepared);

struct Lab {
    double l = 0;
    double a = 0;
    double b = 0;
};

// OKLab, from its published matrices.
Lab oklab(Rgb c);
double distance(Lab x, Lab y);
double hue_degrees(Lab c);
// The angle between two hues, 0..180.
double hue_apart(double x, double y);

struct Mean {
    Lab sum;
    int count = 0;
    void add(Lab c);
    Lab value() const;
};

// A picture made by ImageMagick, as another program would make it. Skipped where it is missing.
class MadeByImageTool : public testing::Test {
  protected:
    void SetUp() override;

    // Runs `command`, which writes in.png, and reads back what it wrote.
    Image make(const std::string& command);

    struct Report {
        Prepared prepared;
        double glass = -1;  // the figure --report printed
    };

    // lens-prepare with `options` and --report on in.png.
    Report prepare_with_report(std::vector<std::string> options);

    ScratchDir dir_;
};

struct ImageToolPicture {
    const char* name;
    const char* command;  // writes in.png
};

void PrintTo(const ImageToolPicture& row, std::ostream* out);

// Purple night, a magenta and orange sky, a yellow horizon: one hue for each lightness.
inline const char* const SUNSET =
    "convert -size 320x80 gradient:'#1a0533'-'#b0306a' -size 320x80 gradient:'#b0306a'-'#ff8c1a'"
    " -size 320x80 gradient:'#ff8c1a'-'#ffe14d' -append in.png";

inline const ImageToolPicture ROSE{"rose", "convert rose: in.png"};
inline const ImageToolPicture WIZARD{"wizard", "convert wizard: in.png"};
inline const ImageToolPicture LOGO{"logo", "convert logo: in.png"};
inline const ImageToolPicture PLASMA{"plasma",
                                     "convert -seed 7 -size 320x240 plasma:fractal in.png"};
inline const ImageToolPicture SUNSET_GRADIENT{"sunset", SUNSET};

}  // namespace prepare_test
