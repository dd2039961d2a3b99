// The memory the loader takes for the program, by the road it chose, and giving it back: the XMS
// block to its driver, the pages to the VCPI server, the block at the image's address to the DPMI
// host. A refusal gives back what was taken before
// it, and so does the program's end (trip.S).
#pragma once

#include <stdint.h>

enum class Road : uint8_t { none, xms, server, bios, conventional, dpmi };

// The road the program's memory came by, and the XMS block's handle on that road.
extern Road road;
extern uint16_t xms_handle;

extern "C" {
// Gives back the memory taken from a driver or the server. Real mode, before the program's end
// (16-bit protected mode as a DPMI client).
void boot_release_memory();
}
