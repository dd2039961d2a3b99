// What the image's real-mode side (real_mode.S) gives the rest of the DOS machine.
//
//   dos_trip_registers = in;           // the record, copied into memory real mode can reach
//   dos_real_mode_interrupt(0x21);     // DS = ES = the transfer buffer's segment meanwhile
//   out = dos_trip_registers;
//
// The transfer buffer is how data reaches a DOS call: its first byte is at DS:0000 (and ES:0000)
// during every interrupt, so a call that takes a buffer takes DX = 0 plus the place in it.
#pragma once

#define DOS_TRANSFER_BYTES 8192

#ifndef __ASSEMBLER__

#include <stdint.h>

#include "machine/machine.h"

extern "C" {
extern cpu_regs dos_trip_registers;
extern uint8_t dos_transfer_buffer[DOS_TRANSFER_BYTES];
// The segment of the program's PSP, which holds its command line and its environment's segment.
extern uint16_t dos_psp_segment;
// The command line as main receives it, set by dos_runtime_start.
extern int dos_argc;
extern char** dos_argv;

// Switches to real mode, raises the interrupt with the registers of dos_trip_registers, stores
// the registers, the flags word and the carry flag after it there, and comes back.
void dos_real_mode_interrupt(uint8_t number);
// Prepares the heap, the streams and the command line; the image's entry then calls main.
void dos_runtime_start();
// Where a processor exception in protected mode ends (machine.cpp), given its number.
[[noreturn]] void dos_processor_exception(uint32_t number);
}

// Whether a mouse driver answers interrupt 33h: its vector is set and its reset reports it.
bool dos_mouse_driver_present();

#endif
