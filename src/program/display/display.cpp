#include "program/display/display.h"

#include "machine/machine.h"
#include "program/screen/screen.h"

// Reference:
//   INT 10h AH=00h  set video mode, AL = mode
//   INT 10h AH=0Fh  get video mode, AL = mode
//   INT 33h AX=0000h reset driver; 0001h show cursor; 0002h hide cursor
//   INT 33h AX=0003h status: BX = buttons, CX = column, DX = row
//   port 3C8h DAC write index; port 3C9h DAC data, red, green, blue per entry

namespace {

constexpr uint8_t BIOS_VIDEO = 0x10;
constexpr uint8_t MOUSE_DRIVER = 0x33;
constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t DAC_DATA = 0x3C9;

// BIOS video functions, in AH.
constexpr uint32_t SET_VIDEO_MODE = 0x00;
constexpr uint32_t GET_VIDEO_MODE = 0x0F;
// Mouse driver functions, in AX.
constexpr uint32_t MOUSE_RESET = 0x0000;
constexpr uint32_t MOUSE_SHOW_CURSOR = 0x0001;
constexpr uint32_t MOUSE_HIDE_CURSOR = 0x0002;
constexpr uint32_t MOUSE_GET_STATUS = 0x0003;

uint32_t with_ah(uint32_t function, uint32_t al) {
    return function << 8 | al;
}

cpu_regs call(uint8_t number, uint32_t eax) {
    cpu_regs in = {};
    cpu_regs out = {};
    in.eax = eax;
    machine_interrupt(number, &in, &out);
    return out;
}

}  // namespace

void set_video_mode(int16_t mode) {
    call(BIOS_VIDEO, with_ah(SET_VIDEO_MODE, static_cast<uint32_t>(mode) & 0xFF));
}

int get_video_mode() {
    return static_cast<int>(call(BIOS_VIDEO, with_ah(GET_VIDEO_MODE, 0)).eax & 0xFF);  // AL back
}

void set_palette(const uint8_t* colours) {
    uint8_t table[PALETTE_BYTES];
    for (int i = 0; i < PALETTE_BYTES; ++i) {
        table[i] = static_cast<uint8_t>(colours[i] >> 2);
    }
    dac_load(table);
}

void dac_load(const uint8_t* table) {
    port_out(DAC_WRITE_INDEX, 0);
    for (int i = 0; i < PALETTE_BYTES; ++i) {
        port_out(DAC_DATA, table[i]);
    }
}

void port_out(uint16_t port, uint8_t value) {
    machine_port_out(port, value);
}

void mouse_init() {
    call(MOUSE_DRIVER, MOUSE_RESET);
    mouse_show();
}

void mouse_show() {
    call(MOUSE_DRIVER, MOUSE_SHOW_CURSOR);
}

void mouse_hide() {
    call(MOUSE_DRIVER, MOUSE_HIDE_CURSOR);
}

void mouse_status(uint16_t* buttons, uint16_t* x, uint16_t* y) {
    cpu_regs out = call(MOUSE_DRIVER, MOUSE_GET_STATUS);
    *buttons = static_cast<uint16_t>(out.ebx);
    *x = static_cast<uint16_t>(out.ecx);
    *y = static_cast<uint16_t>(out.edx);
}
