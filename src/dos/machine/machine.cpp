// The seam's real implementation on a PC under DOS: software interrupts through a trip to real
// mode, port output straight from protected mode, and the frame at linear A0000h (lens.ld). The
// mouse driver's status poll is where the animation is paced and where the tests' frame limit
// counts.
#include "machine/machine.h"

#include "dos/extender/ports.h"
#include "dos/extender/real_mode.h"
#include "dos/machine/frame_limit.h"
#include "dos/machine/pace.h"

namespace {

constexpr uint8_t MOUSE_DRIVER = 0x33;
constexpr uint32_t MOUSE_STATUS = 0x0003;

}  // namespace

void machine_interrupt(uint8_t number, const cpu_regs* in, cpu_regs* out) {
    bool status_poll = number == MOUSE_DRIVER && (in->eax & 0xFFFF) == MOUSE_STATUS;
    if (status_poll) {
        dos_pace_frame();
    }
    *dos_trip_registers = *in;
    dos_real_mode_interrupt(number);
    *out = *dos_trip_registers;
    if (status_poll) {
        dos_frame_limit_count(out);
    }
}

void machine_port_out(uint16_t port, uint8_t value) {
    dos_port_out(port, value);
}
