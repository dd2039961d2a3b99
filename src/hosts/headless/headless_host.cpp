#include "hosts/headless/headless_host.h"

#include "driver/driver.h"
#include "hosts/record/recorder.h"

namespace host {

void HeadlessHost::mouse_polled() {
    if (frames_ != 0 && ++polls_ >= frames_) {
        pc::mouse_button_down(pc::MouseButton::left);
    }
}

void run_headless(const Options& options) {
    // The program ends the process itself, so the host lives as long as the process.
    static HeadlessHost headless(options.frames);
    pc::power_on();
    pc::attach_host(recorded(&headless));
    lens_main(static_cast<int>(options.program_args.size()) - 1,
              const_cast<char**>(options.program_args.data()));
}

}  // namespace host
