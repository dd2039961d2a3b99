// The display and mouse services: the program's only contact with the PC's video BIOS, VGA DAC,
// frame buffer and mouse driver. Each operation is one platform call and keeps no state.
//
//   int saved = get_video_mode();
//   set_video_mode(0x13);            // 320 x 200, 256 colours; `screen` is now on display
//                                    // (program/screen/screen.h)
//   mouse_init(); mouse_hide();
//   set_palette(palette);            // 768 bytes of 8-bit (red, green, blue)
//   screen[320 * y + x] = index;
//   mouse_status(&buttons, &x, &y);  // bit 0 left, bit 1 right
//   set_video_mode(saved);
#pragma once

#include <stdint.h>

enum : int16_t { VIDEO_MODE_320X200X256 = 0x13 };

// Only the low 8 bits of `mode` reach the BIOS.
void set_video_mode(int16_t mode);
// The current BIOS mode number, 0 to 255.
int get_video_mode();

// Sends 256 (red, green, blue) entries of 8 bits to the DAC, each component shifted down to 6 bits.
void set_palette(const uint8_t* palette);
// Writes a 768-byte table of 6-bit components to the DAC, from entry 0 on.
void dac_load(const uint8_t* table);
void port_out(uint16_t port, uint8_t value);

void mouse_init();  // reset, then show the cursor
void mouse_show();
void mouse_hide();
// Stores the button word (bit 0 left, bit 1 right) and the driver's horizontal and vertical
// position.
void mouse_status(uint16_t* buttons, uint16_t* x, uint16_t* y);
