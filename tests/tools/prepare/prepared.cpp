/*
 * Builds the pictures the lens-prepare tests feed in, runs the tool on them, and measures what
 * comes out. A test typically writes a generated Image to a scratch folder, calls prepare, parses
 * the output with read_prepared, and compares it with reference_screen through mean_error or
 * single pixels. Images hold pixels row by row from the top, and read_prepared turns the BMP's
 * rows round to match. Failures surface as gtest expectations or as empty pixel lists, so a caller
 * must know that pixels were read before indexing them.
 */
#include "tools/prepare/prepared.h"

#include <math.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <stdlib.h>

namespace prepare_test {
namespace {

using testing_support::read_file;

// Packs the pixels with no padding between rows, which is why write_png passes a stride of width *
// 3. Each channel must already lie in 0..255, since the cast keeps only the low eight bits.
std::vector<uint8_t> rgb_bytes(const Image& image) {
    std::vector<uint8_t> bytes;
    for (const Rgb& p : image.pixels) {
        bytes.insert(bytes.end(), {static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.g),
                                   static_cast<uint8_t>(p.b)});
    }
    return bytes;
}

// The first entry i whose luminance is below that of entry i - 1, or -1 when they run dark to
// light.
int first_out_of_order(const Prepared& prepared) {
    for (int i = 1; i < 256; ++i) {
        // Equal neighbours pass, and the small tolerance keeps rounding in the luminance sum from
        // counting as a step down.
        if (luminance(prepared.entry(i)) < luminance(prepared.entry(i - 1)) - 1e-12) {
            return i;
        }
    }
    return -1;
}

}  // namespace

// gtest finds this by argument-dependent lookup and prints colours with it when an expectation
// fails.
void PrintTo(const Rgb& c, std::ostream* out) {
    *out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Image make_image(int width, int height, const std::function<Rgb(int, int)>& colour) {
    Image image{width, height, {}};
    // Rows form the outer loop because Image::at finds a pixel at y * width + x.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.pixels.push_back(colour(x, y));
        }
    }
    return image;
}

Image scene(int width, int height) {
    return make_image(width, height, [=](int x, int y) {
        // Dividing by width - 1 makes u reach exactly 1 in the last column, so both sides must be
        // at least 2. Red then spans 10..245, green 20..245 and blue 38..218, so nothing needs
        // clamping.
        double u = static_cast<double>(x) / (width - 1);
        double v = static_cast<double>(y) / (height - 1);
        return Rgb{static_cast<int>(lround(235 * u + 10)), static_cast<int>(lround(225 * v + 20)),
                   static_cast<int>(lround(128 + 90 * sin(6.2832 * (u + v))))};
    });
}

void write_png(const fs::path& path, const Image& image) {
    std::vector<uint8_t> bytes = rgb_bytes(image);
    // A failed ASSERT returns from this helper alone; the calling test goes on.
    ASSERT_TRUE(
        stbi_write_png(path.c_str(), image.width, image.height, 3, bytes.data(), image.width * 3));
}

void write_jpeg(const fs::path& path, const Image& image) {
    std::vector<uint8_t> bytes = rgb_bytes(image);
    ASSERT_TRUE(stbi_write_jpg(path.c_str(), image.width, image.height, 3, bytes.data(), 92));
}

Bytes with_orientation_tag(const Bytes& jpeg, uint16_t orientation) {
    Bytes exif = {'E',
                  'x',
                  'i',
                  'f',
                  0,
                  0,
                  'I',
                  'I',
                  42,
                  0,
                  8,
                  0,
                  0,
                  0,  // header, first IFD at 8
                  1,
                  0,  // one entry
                  0x12,
                  0x01,
                  3,
                  0,
                  1,
                  0,
                  0,
                  0,  // Orientation, SHORT, one of them
                  static_cast<uint8_t>(orientation),
                  static_cast<uint8_t>(orientation >> 8),
                  0,
                  0,
                  0,
                  0,
                  0,
                  0};  // no next IFD
    // The segment length counts its own two bytes but not the marker: 32 bytes of EXIF give 34,
    // stored as 0x00 0x22. It is big-endian, as JPEG requires, although the TIFF data inside is
    // little-endian.
    size_t length = exif.size() + 2;
    Bytes segment = {0xff, 0xe1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    segment.insert(segment.end(), exif.begin(), exif.end());
    Bytes tagged = jpeg;
    tagged.insert(tagged.begin() + 2, segment.begin(), segment.end());  // after the start marker
    return tagged;
}

Image decode(const fs::path& path) {
    int width = 0;
    int height = 0;
    int channels = 0;
    // Asking for 3 channels makes stb convert greys, palettes and alpha to RGB, so the stride
    // below is fixed. On failure it returns null, the loop does not run, and the Image comes back
    // without pixels.
    uint8_t* data = stbi_load(path.c_str(), &width, &height, &channels, 3);
    Image image{width, height, {}};
    for (int i = 0; data && i < width * height; ++i) {
        image.pixels.push_back({data[3 * i], data[3 * i + 1], data[3 * i + 2]});
    }
    stbi_image_free(data);
    return image;
}

Prepared read_prepared(const fs::path& path) {
    using testing_support::get_u16;
    using testing_support::get_u32;
    Prepared prepared;
    prepared.file = read_file(path);
    const Bytes& file = prepared.file;
    // The size is tested first so that every fixed offset below lies inside the file. The pixels
    // must start at 1078: 14 bytes of file header, 40 of picture header and 256 palette entries of
    // 4 bytes. Anything else returns with only `file` filled in, which expect_screen_bmp then
    // reports.
    if (file.size() != BMP_BYTES || file[0] != 'B' || file[1] != 'M' || get_u32(file, 10) != 1078) {
        return prepared;
    }
    prepared.width = static_cast<int>(get_u32(file, 18));
    prepared.height = static_cast<int>(get_u32(file, 22));
    prepared.bits = static_cast<int>(get_u16(file, 28));
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            // BMP stores an entry as blue, green, red and a spare byte, so the channel is counted
            // backwards: the red of entry 1 is at 54 + 4 + 2 = 60.
            prepared.palette[3 * i + c] = file[static_cast<size_t>(54 + 4 * i + 2 - c)];
        }
    }
    // Screen row 0 is therefore read last, from offset 1078 + 199 * 320. Rows need no padding
    // because 320 is a multiple of 4.
    for (int y = HEIGHT - 1; y >= 0; --y) {  // the bottom row comes first in the file
        auto row = file.begin() + 1078 + y * WIDTH;
        prepared.pixels.insert(prepared.pixels.end(), row, row + WIDTH);
    }
    return prepared;
}

double decode_srgb(int coded) {
    double c = coded / 255.0;
    return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
}

double encode_srgb255(double linear) {
    return 255 * (linear <= 0.0031308 ? linear * 12.92 : 1.055 * pow(linear, 1 / 2.4) - 0.055);
}

// The weights add up to 1, so a grey of level v has the luminance decode_srgb(v), and lightness
// gives v back.
double luminance(Rgb c) {
    return 0.2126 * decode_srgb(c.r) + 0.7152 * decode_srgb(c.g) + 0.0722 * decode_srgb(c.b);
}

double lightness(Rgb c) {
    return encode_srgb255(luminance(c));
}

Crop whole(const Image& image) {
    return {0, 0, static_cast<double>(image.width), static_cast<double>(image.height)};
}

Crop middle(const Image& image) {
    double aspect = static_cast<double>(image.width) / image.height;
    // A wider picture loses its sides: 640x400 keeps a width of 533.3 from x = 53.3. A taller one
    // loses top and bottom: 320x400 keeps a height of 240 from y = 80.
    if (aspect > 4.0 / 3) {
        double width = image.height * 4.0 / 3;
        return {(image.width - width) / 2, 0, width, static_cast<double>(image.height)};
    }
    double height = image.width * 3.0 / 4;
    return {0, (image.height - height) / 2, static_cast<double>(image.width), height};
}

Image reference_screen(const Image& image, Crop crop) {
    double sx = crop.width / WIDTH;
    double sy = crop.height / HEIGHT;
    return make_image(WIDTH, HEIGHT, [&](int x, int y) {
        double left = crop.x + x * sx;
        double top = crop.y + y * sy;
        long sum[3] = {0, 0, 0};
        long count = 0;
        // Pixel j has its centre at j + 0.5, and the footprint includes its top edge but not its
        // bottom one, so neighbouring screen pixels never share a picture pixel. With sy = 2,
        // screen row 1 covers 2 to 4 and takes rows 2 and 3.
        for (int j = static_cast<int>(ceil(top - 0.5)); j + 0.5 < top + sy; ++j) {
            for (int i = static_cast<int>(ceil(left - 0.5)); i + 0.5 < left + sx; ++i) {
                Rgb p = image.at(i, j);
                sum[0] += p.r;
                sum[1] += p.g;
                sum[2] += p.b;
                ++count;
            }
        }
        // Happens when the picture is enlarged: at sx = 0.2 the first footprint ends at 0.2, short
        // of the centre at 0.5.
        if (count == 0) {
            return image.at(static_cast<int>(left + sx / 2), static_cast<int>(top + sy / 2));
        }
        return Rgb{static_cast<int>(sum[0] / count), static_cast<int>(sum[1] / count),
                   static_cast<int>(sum[2] / count)};
    });
}

// Channels are kept apart so that an error in one is not diluted by the others. Both pictures must
// hold a full screen of pixels.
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

RunResult prepare(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<std::string> argv{LENS_PREPARE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run(argv, cwd);
}

RunResult prepare_within_memory(const std::vector<std::string>& args, const fs::path& cwd,
                                MemoryLimit limit) {
#ifdef __SANITIZE_ADDRESS__
    const char* options = getenv("ASAN_OPTIONS");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    std::string saved = options ? options : "";
    setenv("ASAN_OPTIONS",
           (saved + ":allocator_may_return_null=1:max_allocation_size_mb=" +
            std::to_string(limit.largest_allocation_mb))
               .c_str(),
           1);
    RunResult result = prepare(args, cwd);
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
    // When no newline follows, find gives npos, npos + 1 wraps to 0, and nothing is erased.
    if (result.err.rfind("==", 0) == 0) {
        result.err.erase(0, result.err.find('\n') + 1);
    }
    return result;
#else
    // The tool's path arrives as $0 and its arguments as ${1} onwards, quoted so that spaces
    // survive; the braces matter from the tenth, as $10 would read as $1 and a 0. exec puts the
    // tool in the shell's place, under the same limit, so the exit status is its own.
    std::string command = "ulimit -v " + std::to_string(limit.address_space_kb) + " && exec \"$0\"";
    for (size_t i = 0; i < args.size(); ++i) {
        command += " \"${" + std::to_string(i + 1) + "}\"";
    }
    std::vector<std::string> argv{"/bin/sh", "-c", command, LENS_PREPARE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run(argv, cwd);
#endif
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Counts newlines, so a last line without one is left out; expect_one_line_error thus also demands
// the closing newline.
int line_count(const std::string& text) {
    int lines = 0;
    for (char c : text) {
        lines += c == '\n';
    }
    return lines;
}

// Reads no pixels, so it can be given what read_prepared returned for a file it did not recognise.
void expect_screen_bmp(const Prepared& prepared) {
    EXPECT_EQ(prepared.file.size(), BMP_BYTES);
    EXPECT_EQ(prepared.width, WIDTH);
    EXPECT_EQ(prepared.height, HEIGHT);
    EXPECT_EQ(prepared.bits, 8);
    EXPECT_EQ(first_out_of_order(prepared), -1) << "the palette must run from dark to light";
}

void expect_one_line_error(const RunResult& result, const std::string& name) {
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(line_count(result.err), 1) << result.err;
    EXPECT_EQ(result.err.rfind("lens-prepare: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("'" + name + "'"), std::string::npos) << result.err;
}

int index_changes(const Prepared& prepared) {
    int changes = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        // Starts at 1 so that the end of one row is not compared with the start of the next.
        for (int x = 1; x < WIDTH; ++x) {
            changes += prepared.index(x, y) != prepared.index(x - 1, y);
        }
    }
    return changes;
}

// In each of the first three rows the weights add up to about 1, so a grey gives equal l, m and s,
// and its a and b come out near 0.
Lab oklab(Rgb c) {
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

// Gives -180..180. Near grey, a and b are tiny and the angle says little.
double hue_degrees(Lab c) {
    return atan2(c.b, c.a) * 180 / std::numbers::pi;
}

// Takes the short way round: 170 and -170 differ by 340, which becomes 20.
double hue_apart(double x, double y) {
    double apart = fmod(fabs(x - y), 360);
    return apart > 180 ? 360 - apart : apart;
}

void Mean::add(Lab c) {
    sum.l += c.l;
    sum.a += c.a;
    sum.b += c.b;
    ++count;
}

// Needs at least one add first, since it divides by the count.
Lab Mean::value() const {
    return {sum.l / count, sum.a / count, sum.b / count};
}

void MadeByImageTool::SetUp() {
    // Skipping in SetUp keeps gtest from running the test body.
    if (!testing_support::image_tool_available(dir_.path())) {
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
}

Image MadeByImageTool::make(const std::string& command) {
    RunResult made = testing_support::run({"/bin/sh", "-c", command}, dir_.path());
    EXPECT_EQ(made.exit_status, 0) << command << ": " << made.err;
    return decode(dir_ / "in.png");
}

MadeByImageTool::Report MadeByImageTool::prepare_with_report(std::vector<std::string> options) {
    options.insert(options.end(), {"--report", "in.png", "out.bmp"});
    RunResult result = prepare(options, dir_.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(line_count(result.out), 2) << result.out;
    Report report;
    // The leading newline ties the label to the start of a line after the first. If it is not
    // found, glass keeps its -1.
    const std::string label = "\nglass figure ";
    size_t at = result.out.find(label);
    if (at != std::string::npos) {
        report.glass = strtod(result.out.c_str() + at + label.size(), nullptr);
    }
    report.prepared = read_prepared(dir_ / "out.bmp");
    return report;
}

void PrintTo(const ImageToolPicture& row, std::ostream* out) {
    *out << row.name;
}

}  // namespace prepare_test
