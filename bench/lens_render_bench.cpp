// The lens renderer's cost per frame, path by path, against a naive renderer that does the optics
// per pixel and against the floor of merely moving a frame's data; the table build; and a whole
// cycle of the animation run headless on the emulated PC. Frames are drawn at the positions of
// the animation's cycle in turn, so each figure is the average over the frames the program draws.
//
// This file also holds the binary's main: after the runs it prints the medians side by side with
// their ratios (with --benchmark_repetitions=5, say, and pinned to one CPU). It interleaves the
// repetitions of all benchmarks unless told --benchmark_enable_random_interleaving=false.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "hosts/frame_limit.h"
#include "hosts/headless/headless_host.h"
#include "pc/pc.h"
#include "program/display/display.h"
#include "program/driver/animation.h"
#include "program/driver/driver.h"
#include "program/lens/lens.h"
#include "program/lens/lens_render.h"
#include "program/screen/screen_pictures.h"

namespace {

constexpr int32_t CYCLE_FRAMES = 2574;

LensMotion cycle[CYCLE_FRAMES];
double shade_minimum;
double shade_range;

void prepare_picture_and_tables() {
    pc::power_on();
    // In place for the rest of the run, which every benchmark of the binary shares.
    static ScreenPictures pictures(static_cast<uint8_t*>(malloc(SCREEN_BYTES)),
                                   static_cast<uint8_t*>(malloc(SCREEN_BYTES)));
    uint32_t state = 12345;
    for (int32_t p = 0; p < SCREEN_BYTES; ++p) {
        state = state * 1103515245u + 12345u;
        source_picture[p] = static_cast<uint8_t>(state >> 16);
    }
    memcpy(background, source_picture, SCREEN_BYTES);
    memcpy(screen, background, SCREEN_BYTES);
    lens_build_tables();
    LensMotion motion = lens_motion_start();
    for (LensMotion& frame : cycle) {
        frame = motion;
        lens_motion_advance(&motion);
    }
    double maximum = 0;
    shade_minimum = 0;
    for (int32_t k = 0; k < LENS_CELLS; ++k) {
        if (lens_map_x[k] != LENS_OUTSIDE) {
            shade_minimum = lens_shade[k] < shade_minimum ? lens_shade[k] : shade_minimum;
            maximum = lens_shade[k] > maximum ? lens_shade[k] : maximum;
        }
    }
    shade_range = maximum - shade_minimum;
}

// The peer: refraction and light worked out in floating point for every pixel of every frame,
// with the same arithmetic as the table build, so it draws the same frame.
void lens_draw_naive(int16_t x, int16_t y) {
    const double light_z = sqrt(452.0);
    for (int32_t i = 0; i < LENS_SIZE; ++i) {
        for (int32_t j = 0; j < LENS_SIZE; ++j) {
            int32_t p = 320 * (y + i) + x + j;
            int32_t dx = j - LENS_CENTRE;
            int32_t dy = i - LENS_CENTRE;
            int32_t r2 = dx * dx + dy * dy;
            if (r2 > 2500) {
                screen[p] = background[p];
                continue;
            }
            double height = sqrt(static_cast<double>(2500 - r2));
            double root = sqrt(4250.0 - r2);
            int32_t sx = x + static_cast<int32_t>(dx * 72.5 / root) + LENS_CENTRE;
            int32_t sy = y + static_cast<int32_t>(dy * 72.5 / root) + LENS_CENTRE;
            double s = light_z * height - 32.0 * dx - 32.0 * dy;
            double shade = s >= 0 ? s * s : -(s * s);
            int32_t v = static_cast<int32_t>((shade - shade_minimum) / shade_range * 256 - 128);
            v = v < -127 ? -127 : v > 127 ? 127 : v;
            bool on_picture = sx >= 0 && sx < 320 && sy >= 0 && sy < 200;
            int32_t sample = on_picture ? source_picture[320 * sy + sx] : 100;
            int32_t n = ((sample * (v + 128)) >> 7) - 32;
            screen[p] = static_cast<uint8_t>(n > 255 ? 255 : n < 0 ? 0 : n);
        }
    }
}

// 16 bytes as one value: a register of the vector unit, loaded and XORed whole.
using Wide = uint64_t __attribute__((vector_size(16)));

// The bytes folded together 16 at a time into two independent accumulators: every byte read at
// the width of the vector loads, with next to no work on what was read and no long chain of
// dependent steps.
uint64_t fold_words(const void* data, size_t bytes) {
    const uint8_t* at = static_cast<const uint8_t*>(data);
    Wide even = {0, 0};
    Wide odd = {0, 0};
    size_t i = 0;
    for (; i + 2 * sizeof(Wide) <= bytes; i += 2 * sizeof(Wide)) {
        Wide first;
        Wide second;
        memcpy(&first, at + i, sizeof first);
        memcpy(&second, at + i + sizeof first, sizeof second);
        even ^= first;
        odd ^= second;
    }
    Wide both = even ^ odd;
    uint64_t fold = both[0] ^ both[1];
    for (; i < bytes; ++i) {
        fold ^= at[i];
    }
    return fold;
}

// The least a frame can cost: the square's rows copied from the background once, and the
// per-cell data the renderer reads (a 16-bit sample offset and a 16-bit light per inside cell)
// loaded once, wide, with no arithmetic on it: a floor no renderer gets under.
void frame_floor(int16_t x, int16_t y) {
    for (int32_t i = 0; i < LENS_SIZE; ++i) {
        int32_t p = row_offset[y + i] + x;
        memcpy(screen + p, background + p, LENS_SIZE);
    }
    size_t cells = static_cast<size_t>(lens_inside_cells());
    uint64_t fold = fold_words(lens_cell_data(), cells * sizeof(CellData));
    benchmark::DoNotOptimize(fold);
}

bool draws_like_the_reference(LensDrawFunction draw) {
    static uint8_t expected[SCREEN_BYTES];
    for (int32_t frame = 0; frame < CYCLE_FRAMES; frame += 37) {
        lens_draw_reference(cycle[frame].x, cycle[frame].y);
        memcpy(expected, screen, SCREEN_BYTES);
        draw(cycle[frame].x, cycle[frame].y);
        if (memcmp(expected, screen, SCREEN_BYTES) != 0) {
            return false;
        }
    }
    return true;
}

void draw_frames(benchmark::State& state, LensDrawFunction draw) {
    int32_t frame = 0;
    for (auto _ : state) {
        draw(cycle[frame].x, cycle[frame].y);
        benchmark::ClobberMemory();
        frame = frame + 1 == CYCLE_FRAMES ? 0 : frame + 1;
    }
}

void BM_frame(benchmark::State& state, LensDrawFunction draw, bool check) {
    if (check && !draws_like_the_reference(draw)) {
        state.SkipWithError("draws other pixels than the reference");
        return;
    }
    draw_frames(state, draw);
}

void BM_build_tables(benchmark::State& state) {
    for (auto _ : state) {
        lens_build_tables();
        benchmark::ClobberMemory();
    }
}

void BM_headless_cycle(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        pc::power_on();
        hosts::HeadlessHost headless;
        hosts::FrameLimit limited(&headless, CYCLE_FRAMES);
        pc::attach_host(&limited);
        set_video_mode(VIDEO_MODE_320X200X256);
        memcpy(screen, background, SCREEN_BYTES);
        state.ResumeTiming();
        run_animation();
        if (limited.polls() != CYCLE_FRAMES) {
            state.SkipWithError("the cycle did not end at its last frame");
        }
        pc::attach_host(nullptr);
    }
    state.counters["frames"] = CYCLE_FRAMES;
}

// Keeps what the console shows, so that the summary can set the figures side by side.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (median || single) {
                microseconds[run.run_name.str()] =
                    run.GetAdjustedRealTime() *
                    benchmark::GetTimeUnitMultiplier(benchmark::kMicrosecond) /
                    benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
    }
    std::map<std::string, double> microseconds;
};

void print_summary(const std::map<std::string, double>& us, const char* chosen) {
    auto find = [&](const std::string& name) {
        auto it = us.find(name);
        return it == us.end() ? 0.0 : it->second;
    };
    auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; };
    double floor = find("frame/floor");
    double reference = find("frame/reference");
    printf("\nLens frame: median time per frame over the animation's cycle\n");
    printf("%-28s %10s %10s %16s\n", "", "us", "/ floor", "reference / it");
    const char* rows[] = {"frame/floor",  "frame/lens_draw", "frame/avx2",       "frame/ssse3",
                          "frame/scalar", "frame/reference", "frame/naive_float"};
    for (const char* row : rows) {
        double t = find(row);
        if (t > 0) {
            printf("%-28s %10.3f %10.2f %16.2f\n", row, t, ratio(t, floor), ratio(reference, t));
        }
    }
    printf("lens_draw runs the %s path\n", chosen);
    double lens_draw = find("frame/lens_draw");
    double scalar = find("frame/scalar");
    if (lens_draw > 0 && floor > 0) {
        printf(
            "lens_draw against the floor (the square's copy and its cell data read wide): "
            "%.2f x\n",
            lens_draw / floor);
    }
    if (scalar > 0 && reference > 0) {
        printf("target scalar >= 3 x faster than the reference: %.2f x, %s\n", reference / scalar,
               reference >= 3 * scalar ? "met" : "MISSED");
    }
    double build = find("lens_build_tables");
    double run = find("headless_cycle");
    if (build > 0) {
        printf("lens_build_tables: %.1f us\n", build);
    }
    if (run > 0) {
        printf("headless cycle of %d frames: %.2f ms, %.3f us a frame\n", CYCLE_FRAMES, run / 1000,
               run / CYCLE_FRAMES);
    }
}

}  // namespace

int main(int argc, char** argv) {
    prepare_picture_and_tables();
    const LensRenderPath* paths;
    int32_t count = lens_render_paths(&paths);
    const char* chosen = paths[count - 1].name;
    auto frame = [](const std::string& name, LensDrawFunction draw, bool check) {
        return benchmark::RegisterBenchmark(("frame/" + name).c_str(), BM_frame, draw, check)
            ->Unit(benchmark::kMicrosecond);
    };
    frame("floor", frame_floor, false);
    frame("lens_draw", lens_draw, true);
    for (int32_t n = count - 1; n >= 0; --n) {
        frame(paths[n].name, paths[n].draw, true);
    }
    frame("naive_float", lens_draw_naive, true);
    benchmark::RegisterBenchmark("lens_build_tables", BM_build_tables)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("headless_cycle", BM_headless_cycle)
        ->Unit(benchmark::kMillisecond);

    // Repetitions run interleaved unless the command line says otherwise: the ratios then compare
    // figures taken over the same stretch of time, on a machine whose load comes and goes.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count_of_args = static_cast<int>(args.size());
    benchmark::Initialize(&count_of_args, args.data());
    if (benchmark::ReportUnrecognizedArguments(count_of_args, args.data())) {
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter.microseconds, chosen);
    benchmark::Shutdown();
    return 0;
}
