// Where a recording's frames go: a GIF file or a stream for a video encoder.
#pragma once

#include <stdint.h>

#include <string>

namespace hosts {

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // One frame of the run: its 320 x 200 palette indices and the DAC's 256 colours as 8-bit
    // (red, green, blue). False when the recording cannot go on, with `error` saying why in one
    // line; the sink is then only destroyed, which leaves nothing that claims to be whole.
    virtual bool add_frame(const uint8_t* frame, const uint8_t* rgb) = 0;
    // The run's end, given the screen as it stays (the picture saved as screen.bmp). True when
    // the recording is complete where it was asked for.
    virtual bool finish(const uint8_t* frame, const uint8_t* rgb) = 0;

    const std::string& error() const { return error_; }

  protected:
    std::string error_;
};

}  // namespace hosts
