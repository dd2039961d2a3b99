// The recording of a run: a host in front of another host with frames (the window, the headless
// runner), which forwards every call to it and records the screen and the DAC's colours at each
// mouse poll (one frame of the animation), then the screen as it stays when the program leaves
// mode 13h, after it has saved screen.bmp.
//
//   std::string why;
//   if (!host::start_recording(options, &why)) { report `why`; exit 2; }   // before the run
//   pc::attach_host(host::recorded(&window));
//
// A recording that fails midway says so in one line and stops; the run goes on to its end and
// the process then ends with status 1.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "hosts/options.h"
#include "hosts/record/frame_sink.h"
#include "platform/pc.h"

namespace host {

class Recorder : public pc::Host {
  public:
    Recorder(std::unique_ptr<FrameSink> sink, pc::Host* inner)
        : sink_(std::move(sink)), inner_(inner) {}

    void video_mode_changed(uint8_t mode) override;
    void mouse_polled() override;

  private:
    void stop();

    std::unique_ptr<FrameSink> sink_;  // null once the recording is over
    pc::Host* inner_;
    bool showing_ = false;  // in mode 13h
};

// The sink that `options` ask for: none when they ask for no recording (true, `*sink` null),
// else the GIF or the stream, checked to be writable; false with one line in `why` if not.
bool open_frame_sink(const Options& options, std::unique_ptr<FrameSink>* sink, std::string* why);

// Opens the recording that `options` ask for, if any; false, with one line in `why`, when its
// destination cannot be written.
bool start_recording(const Options& options, std::string* why);
// The host to attach: `host` behind the recording when there is one, else `host` itself.
pc::Host* recorded(pc::Host* host);

}  // namespace host
