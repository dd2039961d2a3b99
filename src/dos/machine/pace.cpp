// The VGA's input status register 1 (port 3DAh in colour modes): bit 3 is set during the
// vertical retrace.
#include "dos/machine/pace.h"

#include <stdint.h>

#include "dos/runtime/environment.h"

namespace {

constexpr uint16_t INPUT_STATUS = 0x3DA;
constexpr uint8_t VERTICAL_RETRACE = 0x08;

enum class Pace : uint8_t { unread, retrace, none };
Pace pace;

bool in_retrace() {
    uint8_t status;
    __asm__ volatile("inb %1, %0" : "=a"(status) : "Nd"(INPUT_STATUS));
    return status & VERTICAL_RETRACE;
}

}  // namespace

void dos_pace_frame() {
    if (pace == Pace::unread) {
        pace = dos_environment_number("LENS_FPS", 1) == 0 ? Pace::none : Pace::retrace;
    }
    if (pace == Pace::none) {
        return;
    }
    while (in_retrace()) {
    }
    while (!in_retrace()) {
    }
}
