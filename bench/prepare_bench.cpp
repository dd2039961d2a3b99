// lens-prepare's conversion of a 4000 x 3000 JPEG, a photo's size, whole and stage by stage.
//
//   build/release/bench/prepare_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <math.h>
#include <stb_image_write.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "prepare/glass.h"
#include "prepare/palette.h"
#include "prepare/picture_input.h"
#include "prepare/prepare.h"
#include "prepare/resample.h"

namespace {

// The photo measures 12,000,000 pixels, or 36,000,000 bytes at three bytes a pixel. Its making
// stays outside a timed loop only where photo() has been called before that loop starts.
constexpr int PHOTO_WIDTH = 4000;
constexpr int PHOTO_HEIGHT = 3000;

// The value depends on x and y alone, with no seed or running state, so the grain is the same in
// every run and the figures of two runs compare the same photo. Unsigned arithmetic is needed
// here: the products wrap modulo 2^32, where signed ones would overflow.
uint32_t hash(uint32_t x, uint32_t y) {
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Broad gradients and waves under fine grain, so that the JPEG carries a photo's detail and the
// scaler and the quantizer have real work.
std::vector<uint8_t> photo_pixels() {
    std::vector<uint8_t> rgb(static_cast<size_t>(PHOTO_WIDTH) * PHOTO_HEIGHT * 3);
    uint8_t* out = rgb.data();
    for (int y = 0; y < PHOTO_HEIGHT; ++y) {
        for (int x = 0; x < PHOTO_WIDTH; ++x) {
            double u = static_cast<double>(x) / PHOTO_WIDTH;
            double v = static_cast<double>(y) / PHOTO_HEIGHT;
            double wave = sin(9 * u + 4 * v) * cos(7 * v - 3 * u);
            // The remainder, 0 to 24, is made signed before 12 is taken off; in unsigned
            // arithmetic a remainder of 0 would wrap instead of giving -12. One grain from -12 to
            // 12 serves all three channels of a pixel.
            int grain =
                static_cast<int>(hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) % 25) -
                12;
            // The wave lies within -1 to 1, so red can reach -40 and the grain can push it lower,
            // hence the clamp before the narrowing to a byte. At x = 0, y = 0 the wave is 0 and
            // the channels are 0, 120 and 230; the hash is 0, the grain -12, and the bytes written
            // are 0, 108 and 218.
            double channels[3] = {200 * v + 40 * wave, 120 + 90 * wave, 230 * (1 - u) * (1 - v)};
            for (double c : channels) {
                *out++ = static_cast<uint8_t>(std::clamp(static_cast<int>(c) + grain, 0, 255));
            }
        }
    }
    return rgb;
}

// The photo, written once for all the benchmarks into a folder removed at exit.
class Photo {
  public:
    // A failure at any step leaves path_ empty, which is the sign decode() tests for; nothing is
    // thrown or reported here.
    Photo() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lens-prepare-bench-XXXXXX").string();
        // mkdtemp replaces the X's in the string's own buffer, so the pattern holds the real
        // folder name afterwards.
        if (!mkdtemp(pattern.data())) {
            return;
        }
        // Set before the JPEG is written, so that the destructor removes the folder even if the
        // writing fails.
        folder_ = pattern;
        std::vector<uint8_t> rgb = photo_pixels();
        std::string path = (folder_ / "photo.jpg").string();
        if (stbi_write_jpg(path.c_str(), PHOTO_WIDTH, PHOTO_HEIGHT, 3, rgb.data(), 90)) {
            path_ = path;
        }
    }
    ~Photo() {
        // With an error code passed in, a failed removal is dropped rather than thrown out of a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string beside(const char* name) const { return (folder_ / name).string(); }

  private:
    std::filesystem::path folder_;
    std::string path_;
};

// The static is built on the first call and kept until the program exits, so a run whose filter
// picks no benchmark here encodes no JPEG.
const Photo& photo() {
    static const Photo made;
    return made;
}

// As the tool reads it to fill the screen: at a quarter of its size on each side.
bool decode(prepare::SourcePicture* picture, benchmark::State& state) {
    std::string why;
    prepare::ReadRequest request = prepare::read_request_for(prepare::Fitting::cover);
    // The empty path is tested first, so read_picture is not called without a photo, and the
    // message then ends with no reason after the colon. On false the benchmark is already marked
    // as skipped: the caller only has to leave.
    if (photo().path().empty() || !prepare::read_picture(photo().path(), request, picture, &why)) {
        state.SkipWithError(("no photo to work on: " + why).c_str());
        return false;
    }
    return true;
}

// The photo decoded and scaled to fill the screen: what the palette stages start from.
bool photo_on_screen(std::vector<prepare::Rgb8>* screen, benchmark::State& state) {
    prepare::SourcePicture picture;
    if (!decode(&picture, state)) {
        return false;
    }
    *screen = prepare::scale_to_screen(picture, prepare::Fitting::cover);
    return true;
}

// From the JPEG file to the written BMP, as `lens-prepare photo.jpg mine.bmp` does it.
void BM_PreparePhoto(benchmark::State& state) {
    prepare::Options options;
    // Asking for the path here builds the photo, if need be, before the timing starts.
    options.input = photo().path();
    options.output = photo().beside("mine.bmp");
    // The benchmark's argument is the switch: 1 runs with dithering, 0 without.
    options.dither = state.range(0) != 0;
    for (auto _ : state) {
        std::string summary;
        std::string error;
        if (!prepare::prepare_picture(options, &summary, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}
BENCHMARK(BM_PreparePhoto)->ArgName("dither")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_DecodePhoto(benchmark::State& state) {
    for (auto _ : state) {
        // Declared inside the loop, so each iteration starts from an empty picture and its release
        // is timed too.
        prepare::SourcePicture picture;
        if (!decode(&picture, state)) {
            break;
        }
        benchmark::DoNotOptimize(picture.rgba.get());
    }
}
BENCHMARK(BM_DecodePhoto)->Unit(benchmark::kMillisecond);

void BM_ScalePhoto(benchmark::State& state) {
    prepare::SourcePicture picture;
    // Decoding once before the loop leaves only the scaling in the figure.
    if (!decode(&picture, state)) {
        return;
    }
    for (auto _ : state) {
        std::vector<prepare::Rgb8> screen =
            prepare::scale_to_screen(picture, prepare::Fitting::cover);
        benchmark::DoNotOptimize(screen.data());
    }
}
BENCHMARK(BM_ScalePhoto)->Unit(benchmark::kMillisecond);

void BM_QuantizeScreen(benchmark::State& state) {
    std::vector<prepare::Rgb8> screen;
    if (!photo_on_screen(&screen, state)) {
        return;
    }
    for (auto _ : state) {
        prepare::IndexedPicture indexed;
        std::string why;
        if (!prepare::quantize(screen, state.range(0) != 0, &indexed, &why)) {
            state.SkipWithError(why.c_str());
            break;
        }
        // Marks the result as used, so that the compiler cannot drop the work that produced it.
        benchmark::DoNotOptimize(indexed.pixels.data());
    }
}
BENCHMARK(BM_QuantizeScreen)->ArgName("dither")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_MapScreenOntoRamp(benchmark::State& state) {
    std::vector<prepare::Rgb8> screen;
    if (!photo_on_screen(&screen, state)) {
        return;
    }
    for (auto _ : state) {
        prepare::IndexedPicture indexed;
        prepare::map_onto_ramp(screen, {255, 128, 0}, &indexed);
        benchmark::DoNotOptimize(indexed.pixels.data());
    }
}
BENCHMARK(BM_MapScreenOntoRamp)->Unit(benchmark::kMillisecond);

void BM_MapScreenOntoTonePath(benchmark::State& state) {
    std::vector<prepare::Rgb8> screen;
    if (!photo_on_screen(&screen, state)) {
        return;
    }
    for (auto _ : state) {
        prepare::IndexedPicture indexed;
        prepare::map_onto_tone_path(screen, state.range(0) != 0, &indexed);
        benchmark::DoNotOptimize(indexed.pixels.data());
    }
}
BENCHMARK(BM_MapScreenOntoTonePath)
    ->ArgName("dither")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

// What --report adds: the lens drawn at its positions and every lit cell compared.
void BM_GlassFigure(benchmark::State& state) {
    std::vector<prepare::Rgb8> screen;
    if (!photo_on_screen(&screen, state)) {
        return;
    }
    prepare::IndexedPicture indexed;
    // The indexed picture is made once, dithered, outside the timing; each iteration then works on
    // the same input.
    prepare::map_onto_tone_path(screen, true, &indexed);
    for (auto _ : state) {
        benchmark::DoNotOptimize(prepare::glass_figure(indexed));
    }
}
BENCHMARK(BM_GlassFigure)->Unit(benchmark::kMillisecond);

}  // namespace
