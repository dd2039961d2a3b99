// What a recording costs a run: a whole cycle of the animation (2,574 frames) on the default
// picture, headless, without a recording and then behind the recorder writing a GIF at the sizes
// the README names, or the raw stream. The GIF and the stream go to /dev/null, so the figures are
// the encoding's and not the disk's. items_per_second counts the run's frames; the recording's
// cost per frame is the difference of the two times a frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "hosts/frame_limit.h"
#include "hosts/headless/headless_host.h"
#include "hosts/record/gif_recording.h"
#include "hosts/record/raw_stream.h"
#include "hosts/record/recorder.h"
#include "pc/pc.h"
#include "program/display/display.h"
#include "program/driver/animation.h"
#include "program/driver/driver.h"

namespace {

constexpr int CYCLE_FRAMES = 2574;
constexpr int16_t TEXT_MODE = 0x03;

enum class Recording { none, gif, raw };

// Standard output on /dev/null while the raw stream runs, so that it measures the stream alone.
class OutputToNull {
  public:
    OutputToNull() : saved_(dup(STDOUT_FILENO)) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~OutputToNull() {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    OutputToNull(const OutputToNull&) = delete;
    OutputToNull& operator=(const OutputToNull&) = delete;

  private:
    int saved_;
};

void BM_cycle(benchmark::State& state, Recording recording, hosts::PixelAspect aspect, int scale) {
    OutputToNull null_output;
    for (auto _ : state) {
        state.PauseTiming();
        pc::power_on();
        hosts::HeadlessHost headless;
        hosts::FrameLimit cycle(&headless, CYCLE_FRAMES);
        std::string why;
        std::unique_ptr<hosts::FrameSink> sink;
        if (recording == Recording::gif) {
            sink = hosts::open_gif_recording("/dev/null", aspect, scale,
                                             hosts::gif_timing(70, CYCLE_FRAMES), &why);
        } else if (recording == Recording::raw) {
            sink = hosts::open_raw_stream(aspect, scale, &why);
        }
        if (recording != Recording::none && !sink) {
            state.SkipWithError(why.c_str());
            break;
        }
        hosts::Recorder recorder(std::move(sink), &cycle);
        pc::attach_host(&recorder);
        set_video_mode(VIDEO_MODE_320X200X256);
        if (!load_picture(LENS_SOURCE_DIR "/default.bmp")) {
            state.SkipWithError("cannot read default.bmp");
            break;
        }
        state.ResumeTiming();
        run_animation();
        // Leaving mode 13h ends the recording: its last frame and the GIF's end.
        set_video_mode(TEXT_MODE);
        state.PauseTiming();
        pc::attach_host(nullptr);
        free(source_picture);
        free(background);
        source_picture = background = nullptr;
        state.ResumeTiming();
        if (cycle.polls() != CYCLE_FRAMES) {
            state.SkipWithError("the cycle did not end at its last frame");
        }
    }
    state.SetItemsProcessed(state.iterations() * CYCLE_FRAMES);
}

using hosts::PixelAspect;
BENCHMARK_CAPTURE(BM_cycle, without_recording, Recording::none, PixelAspect::crt, 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_cycle, gif_320x200, Recording::gif, PixelAspect::square, 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_cycle, gif_320x240, Recording::gif, PixelAspect::crt, 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_cycle, gif_640x480, Recording::gif, PixelAspect::crt, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_cycle, raw_320x240, Recording::raw, PixelAspect::crt, 1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
