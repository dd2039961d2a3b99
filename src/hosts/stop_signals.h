// The stop signals for any host: SIGINT (Ctrl+C), SIGTERM and SIGHUP end a run as a press of the
// left button does, at the next mouse poll, so that the program ends its own way ("screen.bmp"
// written, the video mode restored, status 0). A second signal of the same kind ends the process
// at once, as that signal does by default: the way out of a run that no longer polls.
//
//   hosts::catch_stop_signals();               // first thing in the process
//   hosts::StopSignals stoppable(&window);
//   pc::attach_host(&stoppable);
//
// A signal that the process was started with ignored (as nohup does with SIGHUP) stays ignored.
#pragma once

#include <stdint.h>

#include "pc/pc.h"

namespace hosts {

void catch_stop_signals();

// `last_words` runs inside the signal handler just before a second signal ends the process, so it
// may only do what is safe there (remove a file with unlink, for one); null for nothing.
void at_abrupt_end(void (*last_words)());

class StopSignals : public pc::Host {
  public:
    explicit StopSignals(pc::Host* inner) : inner_(inner) {}
    void video_mode_changed(uint8_t mode) override { inner_->video_mode_changed(mode); }
    // Presses before the wrapped host's own poll, so that a host that shows the frame a press ends
    // on shows this one too.
    void mouse_polled() override;

  private:
    pc::Host* inner_;
};

}  // namespace hosts
