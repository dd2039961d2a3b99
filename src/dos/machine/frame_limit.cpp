/*
 * Reads LENS_FRAMES at the first poll only, then counts polls against it.
 */
#include "dos/machine/frame_limit.h"

#include "dos/runtime/environment.h"

namespace {

constexpr uint32_t LEFT_BUTTON = 1;

uint32_t frame_limit;  // 0: none
bool frame_limit_read;
uint32_t status_polls;

}  // namespace

void dos_frame_limit_count(cpu_regs* status) {
    if (!frame_limit_read) {
        frame_limit = dos_environment_number("LENS_FRAMES", 0);
        frame_limit_read = true;
    }
    ++status_polls;
    // With a limit of 3, polls 1 and 2 pass unchanged and poll 3 sets the bit.
    if (frame_limit != 0 && status_polls >= frame_limit) {
        status->ebx |= LEFT_BUTTON;
    }
}
