// The VGA's input status register 1 (port 3DAh in colour modes): bit 3 is set during the
// vertical retrace. The timer (PIT channel 0, ports 40h and 43h) tells a frame that came too late
// for the retrace it was meant for: that one is not waited for, so that a machine too slow for 70
// frames a second loses next to nothing to the pace. The BIOS runs the channel in mode 3, where the
// count falls by 2 at each of its 1,193,182 steps a second, from 65,536 round again every 27.5 ms.
#include "dos/machine/pace.h"

#include <stdint.h>

#include "dos/extender/ports.h"
#include "dos/runtime/environment.h"

namespace {

constexpr uint16_t INPUT_STATUS = 0x3DA;
constexpr uint8_t VERTICAL_RETRACE = 0x08;
constexpr uint16_t TIMER_COUNT = 0x40;
constexpr uint16_t TIMER_CONTROL = 0x43;
constexpr uint8_t LATCH_CHANNEL_0 = 0x00;
// One frame of mode 13h (1,193,182 / 70.086 timer steps) in counts of mode 3.
constexpr uint16_t FRAME_COUNTS = 2 * 17025;

enum class Pace : uint8_t { unread, retrace, none };
Pace pace;
bool started;
uint16_t frame_start;  // the timer's count when the last frame began

bool in_retrace() {
    return dos_port_in(INPUT_STATUS) & VERTICAL_RETRACE;
}

uint16_t timer_count() {
    dos_port_out(TIMER_CONTROL, LATCH_CHANNEL_0);
    uint8_t low = dos_port_in(TIMER_COUNT);
    uint8_t high = dos_port_in(TIMER_COUNT);
    return static_cast<uint16_t>(low | high << 8);
}

// Whether a whole frame's time has passed since the last frame began. The count runs down.
bool late() {
    return started && static_cast<uint16_t>(frame_start - timer_count()) >= FRAME_COUNTS;
}

}  // namespace

void dos_pace_frame() {
    if (pace == Pace::unread) {
        pace = dos_environment_number("LENS_FPS", 1) == 0 ? Pace::none : Pace::retrace;
    }
    if (pace == Pace::none) {
        return;
    }
    if (!late()) {
        while (in_retrace()) {
        }
        while (!in_retrace()) {
        }
    }
    frame_start = timer_count();
    started = true;
}
