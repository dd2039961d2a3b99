// The emulated devices, one file each, wired together by machine.cpp.
#pragma once

#include <stdint.h>

#include "machine/machine.h"
#include "pc/pc.h"

namespace pc::device {

// BIOS video service, interrupt 10h.
void bios_video_reset();
void bios_video_interrupt(const cpu_regs* in, cpu_regs* out);
uint8_t bios_video_mode();

// VGA: frame memory and DAC.
void vga_reset();
void vga_port_out(uint16_t port, uint8_t value);
void vga_clear_frame();
void vga_load_default_palette();
// The DAC's DAC_BYTES components of 6 bits, entry by entry, red, green, blue.
const uint8_t* vga_dac();

// Mouse driver, interrupt 33h.
void mouse_reset();
void mouse_interrupt(const cpu_regs* in, cpu_regs* out);

// The attached host, or null.
Host* host();

}  // namespace pc::device
