// What the program holds of a DPMI host's (dpmi.h): the memory block at the image's address
// (function 0504h) and the two flat descriptors, given back through function 0502h and 0001h.
// Nothing here refuses, so that a refusal can give them back through this module alone.
#pragma once

#include <stdint.h>

struct DpmiResult {
    uint16_t ax;
    bool failed;
};
// Interrupt 31h; `handle` goes in SI:DI.
DpmiResult dpmi(uint16_t function, uint32_t bx, uint32_t cx, uint32_t dx, uint32_t handle);

// The block's handle (SI:DI of function 0504h) and the flat code and data selectors, while the
// road is Road::dpmi.
struct DpmiHeld {
    uint32_t memory_handle;
    uint16_t flat_code;
    uint16_t flat_data;
};
extern DpmiHeld dpmi_held;

// Gives the host back its memory and the descriptors; 16-bit protected mode.
void dpmi_release();
