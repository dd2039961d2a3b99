/*
 * Logs interrupts and port writes in shared vectors, which last from test to test until reset
 * clears them.
 */
#include "support/recording_machine.h"

uint8_t machine_frame[MACHINE_FRAME_SIZE];

namespace recording {

std::vector<InterruptCall> interrupts;
std::vector<PortWrite> port_writes;
cpu_regs reply = {};

void reset() {
    interrupts.clear();
    port_writes.clear();
    reply = {};
}

}  // namespace recording

void machine_interrupt(uint8_t number, const cpu_regs* in, cpu_regs* out) {
    // The input is copied before the output is written, so one record may serve as both.
    recording::interrupts.push_back({number, *in, recording::port_writes.size()});
    *out = recording::reply;
}

void machine_port_out(uint16_t port, uint8_t value) {
    recording::port_writes.push_back({port, value});
}
