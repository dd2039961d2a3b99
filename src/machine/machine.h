// What the display services need from the machine under them, and nothing more: the frame memory
// of mode 13h, a software-interrupt call over a register record, and byte output to an I/O port.
// On DOS a 32-bit extender provides these; elsewhere the emulated PC does.
//
//   cpu_regs in = {}, out;
//   in.eax = 0x0F00;                  // AH = 0Fh: read the video mode
//   machine_interrupt(0x10, &in, &out);
//   uint8_t mode = out.eax & 0xFF;    // AL
#pragma once

#include <stddef.h>
#include <stdint.h>

// The register record. AL and AH are its first two bytes, as on the little-endian x86.
struct cpu_regs {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
    uint32_t esi;
    uint32_t edi;
    uint32_t cflag;  // carry flag after the interrupt, 0 or 1
    uint16_t flags;  // flags word after the interrupt
};
static_assert(offsetof(cpu_regs, eax) == 0 && offsetof(cpu_regs, edi) == 20 &&
                  offsetof(cpu_regs, cflag) == 24 && offsetof(cpu_regs, flags) == 28,
              "the record has the extender's layout");

enum : int32_t { MACHINE_FRAME_SIZE = 64000 };

// The mode-13h frame: 320 x 200 palette indices, top row first. Its address is fixed at link time.
extern uint8_t machine_frame[MACHINE_FRAME_SIZE];

// Loads the six registers from `in`, raises interrupt `number`, and stores the registers, the carry
// flag and the flags word as they are afterwards into `out`.
void machine_interrupt(uint8_t number, const cpu_regs* in, cpu_regs* out);

// One byte-wide write to an I/O port.
void machine_port_out(uint16_t port, uint8_t value);
