// The runtime's parts, as its start and its exit see them, and the DOS calls they share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "machine/machine.h"

// The heap runs from the end of the image to `memory_end`, the end of the memory the loader
// mapped for it.
void dos_heap_start_up(uint32_t memory_end);
void dos_streams_start_up();
// Flushes and closes every open stream.
void dos_streams_shut_down();

constexpr uint8_t DOS_SERVICES = 0x21;

// Interrupt 21h with `regs` in and out; true unless DOS reports an error through the carry flag.
bool dos_call(cpu_regs* regs);
// The errno value (errno.h) for a DOS error code.
int dos_error_number(uint16_t dos_error);

// Writes `line` and a line end to standard error and ends the program with status 1 at once: for
// a machine the program cannot run on, and for faults. The streams are left as they are.
[[noreturn]] void dos_refuse(const char* line);
// The refusal of an environment variable's value: "lens: NAME WHAT, not 'VALUE'".
[[noreturn]] void dos_refuse_setting(const char* name, const char* what);
