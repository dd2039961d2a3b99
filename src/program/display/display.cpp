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

cpu_regs call(uint8_t number, uint32_t eax) {
    cpu_regs in = {};
    cpu_regs out = {};
    in.eax = eax;
    machine_interrupt(number, &in, &out);
    return out;
}

}  // namespace

void set_video_mode(int16_t mode) {
    call(BIOS_VIDEO, static_cast<uint32_t>(mode) & 0xFF);  // AH = 00h, AL = mode
}

int get_video_mode() {
    return static_cast<int>(call(BIOS_VIDEO, 0x0F00).eax & 0xFF);  // AH = 0Fh; AL back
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
    call(MOUSE_DRIVER, 0x0000);
    mouse_show();
}

void mouse_show() {
    call(MOUSE_DRIVER, 0x0001);
}

void mouse_hide() {
    call(MOUSE_DRIVER, 0x0002);
}

void mouse_status(uint16_t* buttons, uint16_t* x, uint16_t* y) {
    cpu_regs out = call(MOUSE_DRIVER, 0x0003);
    *buttons = static_cast<uint16_t>(out.ebx);
    *x = static_cast<uint16_t>(out.ecx);
    *y = static_cast<uint16_t>(out.edx);
}
