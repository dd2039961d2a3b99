// The window's presentation, per present, at the window sizes of --scale 1, 3 and 5 (4:3):
//
//   view/...    what the host itself does into a pixel buffer of its own: the DAC's colours, the
//               frame compared with the one shown last, and the changed parts (or the whole
//               view and its bars) scaled through the colours;
//   window/...  the same through the window host's surface presenter into a real window, the
//               window system's upload included (real time); needs a display (DISPLAY), and
//               skips itself without one;
//   texture     the renderer way's part before SDL: the frame through the colours into a texture.
//
// "whole" redraws everything, as after a resize; "changed" presents the lens's frames in turn, so
// each present finds the lens's old and new places changed, as in a run.
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "hosts/sdl/presenter.h"
#include "hosts/view/changed_parts.h"
#include "hosts/view/frame_pixels.h"
#include "hosts/view/scaler.h"
#include "hosts/view/view_map.h"
#include "hosts/view/viewport.h"
#include "machine/machine.h"
#include "pc/pc.h"
#include "program/driver/animation.h"
#include "program/lens/lens.h"
#include "program/screen/screen.h"
#include "program/screen/screen_pictures.h"

namespace {

constexpr int TEXTURE_PITCH_BYTES = pc::SCREEN_COLUMNS * 4;
constexpr int FRAMES = 64;  // consecutive frames of the animation, presented in turn

// A picture whose indices vary along both axes, a grey DAC, and the lens's first frames over it.
struct Frames {
    std::vector<uint8_t> frames[FRAMES];
    uint32_t colours[pc::DAC_ENTRIES];

    Frames() {
        pc::power_on();
        machine_port_out(0x3C8, 0);
        for (int i = 0; i < pc::DAC_ENTRIES; ++i) {
            for (int k = 0; k < 3; ++k) {
                machine_port_out(0x3C9, static_cast<uint8_t>(i >> 2));
            }
        }
        hosts::dac_colours(colours);
        // In place for the rest of the run, which every benchmark of the binary shares.
        static ScreenPictures pictures(static_cast<uint8_t*>(malloc(SCREEN_BYTES)),
                                       static_cast<uint8_t*>(malloc(SCREEN_BYTES)));
        for (int i = 0; i < SCREEN_BYTES; ++i) {
            source_picture[i] = static_cast<uint8_t>((i % 320) * 7 + (i / 320) * 13);
        }
        memcpy(background, source_picture, SCREEN_BYTES);
        memcpy(screen, background, SCREEN_BYTES);
        lens_build_tables();
        LensMotion motion = lens_motion_start();
        for (std::vector<uint8_t>& frame : frames) {
            lens_draw(motion.x, motion.y);
            lens_motion_advance(&motion);
            frame.assign(screen, screen + SCREEN_BYTES);
        }
    }
};

const Frames& lens_frames() {
    static Frames frames;
    return frames;
}

// The frames in order there and back, so that each differs from the one before by one step.
class Sequence {
  public:
    int next() {
        if (at_ + step_ < 0 || at_ + step_ >= FRAMES) {
            step_ = -step_;
        }
        at_ += step_;
        return at_;
    }

  private:
    int at_ = 0;
    int step_ = 1;
};

hosts::Size window_size(const benchmark::State& state) {
    return hosts::scaled_shape(hosts::PixelAspect::crt, static_cast<int>(state.range(0)));
}

void label_with_size(benchmark::State& state) {
    hosts::Size size = window_size(state);
    state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
}

// What the surface presenter does on the host's side, into a buffer of the window's size.
void BM_View(benchmark::State& state, bool whole) {
    const Frames& lens = lens_frames();
    hosts::Size size = window_size(state);
    std::vector<uint32_t> pixels(static_cast<size_t>(size.width) * size.height);
    hosts::Target target = {pixels.data(), size.width * 4, size};
    hosts::ViewMap map = hosts::ViewMap::letterboxed(size, hosts::PixelAspect::crt);
    Sequence sequence;
    const uint8_t* shown = lens.frames[0].data();
    for (auto _ : state) {
        const uint8_t* next = lens.frames[sequence.next()].data();
        uint32_t colours[pc::DAC_ENTRIES];
        hosts::dac_colours(colours);
        hosts::Rect parts[hosts::MAX_CHANGED_PARTS] = {{0, 0, pc::SCREEN_COLUMNS, pc::SCREEN_ROWS}};
        int count = 1;
        if (whole) {
            hosts::fill_bars(target, map.view(), colours[0]);
        } else {
            count = hosts::changed_parts(shown, next, parts);
        }
        for (int i = 0; i < count; ++i) {
            hosts::scale_part(next, colours, map, parts[i], target);
        }
        shown = next;
        benchmark::ClobberMemory();
    }
    label_with_size(state);
}

// A window of the scale's size and the window host's surface presenter in it.
struct Window {
    SDL_Window* window = nullptr;
    std::unique_ptr<hosts::Presenter> presenter;

    explicit Window(hosts::Size size) {
        if (!getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            return;
        }
        window = SDL_CreateWindow("present_bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  size.width, size.height, 0);
        presenter = window ? hosts::surface_presenter(window, hosts::PixelAspect::crt) : nullptr;
    }
    ~Window() {
        presenter.reset();
        if (window) {
            SDL_DestroyWindow(window);
        }
    }
};

void BM_Window(benchmark::State& state, bool whole) {
    const Frames& lens = lens_frames();
    Window window(window_size(state));
    if (!window.presenter) {
        state.SkipWithError("no display with a window surface (DISPLAY)");
        return;
    }
    window.presenter->present(lens.frames[0].data(), lens.colours, true);
    Sequence sequence;
    for (auto _ : state) {
        uint32_t colours[pc::DAC_ENTRIES];
        hosts::dac_colours(colours);
        window.presenter->present(lens.frames[sequence.next()].data(), colours, whole);
    }
    label_with_size(state);
}

void BM_Texture(benchmark::State& state) {
    const Frames& lens = lens_frames();
    std::vector<uint32_t> texture(pc::FRAME_BYTES);
    for (auto _ : state) {
        uint32_t colours[pc::DAC_ENTRIES];
        hosts::dac_colours(colours);
        hosts::frame_pixels(lens.frames[0].data(), colours, texture.data(), TEXTURE_PITCH_BYTES);
        benchmark::ClobberMemory();
    }
}

void BM_DacColours(benchmark::State& state) {
    pc::power_on();
    uint32_t colours[pc::DAC_ENTRIES];
    for (auto _ : state) {
        hosts::dac_colours(colours);
        benchmark::DoNotOptimize(colours);
    }
}

void scales(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_View, whole, true)->Apply(scales);
BENCHMARK_CAPTURE(BM_View, changed, false)->Apply(scales);
BENCHMARK_CAPTURE(BM_Window, whole, true)->Apply(scales)->UseRealTime();
BENCHMARK_CAPTURE(BM_Window, changed, false)->Apply(scales)->UseRealTime();
BENCHMARK(BM_Texture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DacColours);

}  // namespace
