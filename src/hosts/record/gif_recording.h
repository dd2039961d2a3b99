// `--record run.gif`: the run as an animated GIF that loops, written with giflib.
//
// Timing. GIF delays are whole hundredths of a second and browsers show a delay under 2 as 10,
// so no GIF plays faster than 50 frames a second as it is stored. A run faster than that keeps
// every `step`-th frame, the smallest step that leaves at most 50 a second, and gives the kept
// frames delays whose running sum follows the run's clock to the nearest hundredth: at 70 frames
// a second every second frame, 1/35 s each, as delays of 3, 3, 3, 2, 3, 3, 3 (20 every 7).
// When the run's last frame is known (a frame limit), the kept frames are counted back from it,
// so that the GIF ends on that frame and a whole period of the motion loops without a seam;
// otherwise they are counted from the first frame, and the last frame drawn takes the place of
// the last one kept.
//
// Size. The colours are the DAC's, one colour table of 256; the pictures are palette indices
// already, so nothing is quantised. Each frame after the first holds only the rectangle that
// changed since the frame before it and leaves the rest in place, and inside the rectangle the
// pixels that did not change are transparent; a change of the DAC redraws the whole picture, with
// its own colour table when it differs from the first.
//
// Safety. The GIF is written by files::OutputFile's rule: to a temporary file beside it, renamed
// onto its name once it is whole, so that a recording that fails leaves no file of that name; a
// link written through to its target; a device or a FIFO written straight.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "hosts/record/frame_sink.h"
#include "hosts/view/viewport.h"

namespace hosts {

// The fastest rate that browsers play as stored: a delay of 2 hundredths.
constexpr uint32_t GIF_MAX_FPS = 50;

struct GifTiming {
    uint32_t fps;    // the run's frames a second
    uint32_t step;   // run frames a GIF frame stands for
    uint64_t first;  // the first run frame kept, 1 for the first

    bool keeps(uint64_t frame) const { return frame >= first && (frame - first) % step == 0; }
    // The delay of GIF frame `index` (from 0), in hundredths of a second (centiseconds).
    uint32_t delay_cs(uint64_t index) const;
};

// The timing of a run of `fps` frames a second (> 0) whose last frame is `last_frame` (from 1),
// or 0 when the run ends with a click.
GifTiming gif_timing(uint32_t fps, uint64_t last_frame);

// Opens the GIF's destination. Null, with one line in `why`, when it cannot be written.
std::unique_ptr<FrameSink> open_gif_recording(const std::string& path, PixelAspect aspect,
                                              int scale, const GifTiming& timing, std::string* why);

}  // namespace hosts
