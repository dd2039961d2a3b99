// `--record -`: every frame of the run on standard output as raw 24-bit pixels, for a video
// encoder (ffmpeg's rawvideo with pixel format rgb24). Each frame is the scaled screen, top row
// first, (red, green, blue) a pixel, with nothing between frames.
#pragma once

#include <memory>
#include <string>

#include "hosts/record/frame_sink.h"
#include "hosts/view/viewport.h"

namespace hosts {

// Null, with one line in `why`, when standard output cannot take the frames. A process started
// with standard output closed is refused before this, by the process's entry, which puts
// /dev/null in its place.
std::unique_ptr<FrameSink> open_raw_stream(PixelAspect aspect, int scale, std::string* why);

}  // namespace hosts
