// A frame limit for any host: from the N-th mouse poll on, the left button is down, so that the
// program ends its own way after exactly N frames (`--frames N`).
//
//   hosts::FrameLimit limited(&window, options.frames);   // 0: no limit
//   pc::attach_host(&limited);
//
// The button goes down before the wrapped host's own poll, so a host that shows the frame a press
// ends on shows this one too.
#pragma once

#include <stdint.h>

#include "pc/pc.h"

namespace hosts {

class FrameLimit : public pc::Host {
  public:
    FrameLimit(pc::Host* inner, uint64_t frames) : inner_(inner), frames_(frames) {}
    void video_mode_changed(uint8_t mode) override { inner_->video_mode_changed(mode); }
    void mouse_polled() override;
    uint64_t polls() const { return polls_; }

  private:
    pc::Host* inner_;
    uint64_t frames_;
    uint64_t polls_ = 0;
};

}  // namespace hosts
