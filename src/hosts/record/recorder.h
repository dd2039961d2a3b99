// The recording of a run: a host in front of another host with frames (the window, the headless
// host), which forwards every call to it and records the screen and the DAC's colours at each
// mouse poll (one frame of the animation), then the screen as it stays when the program leaves
// mode 13h, after it has saved screen.bmp.
//
//   std::unique_ptr<hosts::FrameSink> sink;
//   std::string why;
//   if (!hosts::open_frame_sink(options, &sink, &why)) { report `why`; exit 2; }  // before the run
//   static hosts::Recorder recorded(std::move(sink), &window);  // a null sink records nothing
//   pc::attach_host(&recorded);
//
// A recording that fails midway says so in one line and stops; the run goes on to its end, and
// `failed` tells the entry, which ends the process with status 1 instead of the program's 0.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "hosts/options.h"
#include "hosts/record/frame_sink.h"
#include "pc/pc.h"

namespace hosts {

class Recorder : public pc::Host {
  public:
    Recorder(std::unique_ptr<FrameSink> sink, pc::Host* inner);

    void video_mode_changed(uint8_t mode) override;
    void mouse_polled() override;

    // Whether the recording failed midway (and was said so).
    bool failed() const { return failed_; }

  private:
    void stop();

    std::unique_ptr<FrameSink> sink_;  // null once the recording is over
    pc::Host* inner_;
    bool showing_ = false;  // in mode 13h
    bool failed_ = false;
};

// The sink that `options` ask for, its destination checked to be writable: the GIF or the stream,
// or null when they ask for no recording. False, with one line in `why`, when it cannot be
// written.
bool open_frame_sink(const Options& options, std::unique_ptr<FrameSink>* sink, std::string* why);

}  // namespace hosts
