// Extended memory without a driver: the BIOS's report of it and the A20 line that reaches it.
#pragma once

#include <stdint.h>

// The KB of extended memory from 1 MB on: interrupt 15h AX = E801h (AX, or CX, the KB between
// 1 MB and 16 MB; BX, or DX, 64 KB blocks above 16 MB), else AH = 88h (AX the KB above 1 MB).
uint32_t bios_extended_kb();
// Enables the A20 line through the fast gate at port 92h, else through the keyboard controller;
// whether it is on afterwards.
bool a20_enable();
