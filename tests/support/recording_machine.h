// A machine for testing the display services apart from any PC: it keeps every interrupt call and
// port write it is given, and answers each interrupt with a reply the test chooses.
//
//   recording::reset();
//   recording::reply.eax = 0x0013;     // what the next interrupts return
//   int mode = get_video_mode();
//   recording::interrupts[0].in.eax;   // what the service asked for
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "machine/machine.h"

namespace recording {

struct InterruptCall {
    uint8_t number;
    cpu_regs in;
    size_t port_writes_before;  // how many port writes came before this call
};

struct PortWrite {
    uint16_t port;
    uint8_t value;
};

extern std::vector<InterruptCall> interrupts;
extern std::vector<PortWrite> port_writes;
// Copied whole into the output record of every interrupt.
extern cpu_regs reply;

// Forgets the calls and sets the reply to all zero.
void reset();

}  // namespace recording
