// An XMS driver (such as HIMEM.SYS): interrupt 2Fh AX = 4300h reports it (AL = 80h), 4310h gives
// its entry in ES:BX; the entry, called far with AH = the function, answers in AX, BX and DX.
#pragma once

#include <stdint.h>

// Functions (AH): 08h the largest free block in KB (AX); 09h allocate DX KB (AX = 1, DX = the
// handle); 0Ch lock (DX:BX = the block's physical address), 0Dh unlock, 0Ah free (DX = the
// handle); 05h and 06h enable and disable the A20 line locally. AX = 1: done.
constexpr uint8_t XMS_LARGEST_FREE = 0x08;
constexpr uint8_t XMS_ALLOCATE = 0x09;
constexpr uint8_t XMS_FREE = 0x0A;
constexpr uint8_t XMS_LOCK = 0x0C;
constexpr uint8_t XMS_UNLOCK = 0x0D;
constexpr uint8_t XMS_ENABLE_A20 = 0x05;
constexpr uint8_t XMS_DISABLE_A20 = 0x06;

struct XmsResult {
    uint16_t ax;
    uint16_t bx;
    uint16_t dx;
};

// Whether a driver is there; it also finds the entry for xms().
bool xms_find();
XmsResult xms(uint8_t function, uint16_t dx);
