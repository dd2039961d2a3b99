// What the extender gives the rest of the DOS machine: the trip to real mode for one software
// interrupt, and what the loader found.
//
//   *dos_trip_registers = in;          // the record, in memory real mode can reach
//   dos_real_mode_interrupt(0x21);     // DS = ES = the transfer buffer's segment meanwhile
//   out = *dos_trip_registers;
//
// The transfer buffer is how data reaches a DOS call: its first byte is at DS:0000 (and ES:0000)
// during every interrupt, so a call that takes a buffer takes DX = 0 plus the place in it.
//
// The image runs at a fixed address above 4 MB, mapped by paging onto whatever memory the loader
// chose (or a DPMI host gave there); the first megabyte keeps the linear addresses DOS sees
// (mapped onto itself, or as a VCPI server or a DPMI host maps it), so the frame, the PSP, the
// BIOS's data and the loader's part of the file are at their linear addresses.
#pragma once

#define DOS_TRANSFER_BYTES 8192
// Where the image's entry finds, in DosHandover, the place for its interrupt table's pointer.
#define HANDOVER_IDT_POINTER 12
// Where it finds the DPMI road's flat data selector (0 on the other roads) and its way out.
#define HANDOVER_DPMI_DATA 20
#define HANDOVER_DPMI_EXIT 22

#ifndef __ASSEMBLER__

#include <stdint.h>

#include "machine/machine.h"

// The loader's report to the image: linear addresses below 1 MB, and the end of the heap.
struct DosHandover {
    uint32_t trip_registers;
    uint32_t transfer_buffer;
    uint32_t heap_end;     // the heap runs from the end of the image to here
    uint32_t idt_pointer;  // 6 bytes for the interrupt table's limit and address
    uint16_t psp_segment;
    uint16_t environment_segment;  // as DOS gave it in the PSP
    // As a DPMI client: the flat data selector, and the far pointer (offset, selector) to the
    // 16-bit code in the part below 1 MB through which the program ends.
    uint16_t dpmi_data;
    uint32_t dpmi_exit;
    uint16_t dpmi_exit_code;
} __attribute__((packed));
static_assert(__builtin_offsetof(DosHandover, idt_pointer) == HANDOVER_IDT_POINTER &&
                  __builtin_offsetof(DosHandover, dpmi_data) == HANDOVER_DPMI_DATA &&
                  __builtin_offsetof(DosHandover, dpmi_exit) == HANDOVER_DPMI_EXIT,
              "the image's entry knows the record's layout");

extern "C" {
// The loader's record, as the image's entry received it.
extern const DosHandover* dos_handover_record;
extern cpu_regs* dos_trip_registers;
extern uint8_t* dos_transfer_buffer;
// The segment of the program's PSP, which holds its command line and its environment's segment.
extern uint16_t dos_psp_segment;
// The command line as main receives it, set by dos_runtime_start.
extern int dos_argc;
extern char** dos_argv;

// Switches to real mode, raises the interrupt with the registers of *dos_trip_registers, stores
// the registers, the flags word and the carry flag after it there, and comes back.
void dos_real_mode_interrupt(uint8_t number);
// The same as a DPMI client, through the host (dpmi_client.cpp), where DOS's end goes back
// through the part below 1 MB.
void dos_dpmi_interrupt(uint8_t number);
// Takes over what the loader found, prepares the heap, the streams and the command line; the
// image's entry then calls main.
void dos_runtime_start(const DosHandover* handover);
// Where a processor exception in protected mode ends (dos/exceptions.cpp), given its number.
[[noreturn]] void dos_processor_exception(uint32_t number);
}

#endif
