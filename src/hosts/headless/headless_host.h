// A host with no screen, for batch work and tests: the frames are drawn into the emulated frame
// memory and nothing shows them. A frame count stands in for the user's click.
#pragma once

#include <stdint.h>

#include "hosts/options.h"
#include "platform/pc.h"

namespace host {

class HeadlessHost : public pc::Host {
  public:
    explicit HeadlessHost(uint64_t frames) : frames_(frames) {}
    void video_mode_changed(uint8_t) override {}
    void mouse_polled() override;

  private:
    uint64_t frames_;
    uint64_t polls_ = 0;
};

// Runs the program on the emulated PC under a headless host; does not return.
[[noreturn]] void run_headless(const Options& options);

}  // namespace host
