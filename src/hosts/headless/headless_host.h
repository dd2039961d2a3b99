// A host with no screen, for batch work and tests: the frames are drawn into the emulated frame
// memory and nothing shows them. Nothing presses a button here, so a run under it needs another
// way to end, such as a frame limit (hosts/frame_limit.h).
#pragma once

#include <stdint.h>

#include "pc/pc.h"

namespace hosts {

class HeadlessHost : public pc::Host {
  public:
    void video_mode_changed(uint8_t) override {}
    void mouse_polled() override {}
};

}  // namespace hosts
