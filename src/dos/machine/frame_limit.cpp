/*
 * Reads the tests' limit once, then counts polls against it: with a limit of 3, polls 1 and 2 pass
 * unchanged and the button shows from poll 3 on.
 */
#include "dos/machine/frame_limit.h"

#include "dos/runtime/environment.h"
#include "dos/runtime/runtime.h"

namespace {

constexpr uint32_t LEFT_BUTTON = 1;

uint32_t frame_limit;  // 0: none
uint32_t status_polls;

}  // namespace

void dos_frame_limit_start() {
    uint32_t limit = 0;
    // Zero is refused only where the variable is set, since it also stands for no limit.
    if (!dos_environment_number("LENS_FRAMES", &limit) ||
        (dos_environment_value("LENS_FRAMES") && limit == 0)) {
        dos_refuse_setting("LENS_FRAMES", "needs a whole number of at least 1");
    }
    frame_limit = limit;
}

void dos_frame_limit_count(cpu_regs* status) {
    ++status_polls;
    if (frame_limit != 0 && status_polls >= frame_limit) {
        status->ebx |= LEFT_BUTTON;
    }
}
