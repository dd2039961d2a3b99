// The emulated PC: routes the program's interrupts and port writes to the devices, and keeps the
// host that sits under them.
#include "pc/devices.h"

namespace pc {
namespace {

constexpr uint8_t BIOS_VIDEO = 0x10;
constexpr uint8_t MOUSE_DRIVER = 0x33;

Host* attached_host = nullptr;

}  // namespace

void power_on() {
    attached_host = nullptr;
    device::vga_reset();
    device::bios_video_reset();
    device::mouse_reset();
}

void attach_host(Host* host) {
    attached_host = host;
}

uint8_t video_mode() {
    return device::bios_video_mode();
}

const uint8_t* frame() {
    return machine_frame;
}

void dac_palette_rgb8(uint8_t* rgb) {
    const uint8_t* dac = device::vga_dac();
    for (int i = 0; i < DAC_BYTES; ++i) {
        rgb[i] = dac_component_to_8bit(dac[i]);
    }
}

Host* device::host() {
    return attached_host;
}

}  // namespace pc

void machine_interrupt(uint8_t number, const cpu_regs* in, cpu_regs* out) {
    switch (number) {
        case pc::BIOS_VIDEO:
            pc::device::bios_video_interrupt(in, out);
            break;
        case pc::MOUSE_DRIVER:
            pc::device::mouse_interrupt(in, out);
            break;
        default:
            *out = *in;
            break;
    }
}

void machine_port_out(uint16_t port, uint8_t value) {
    pc::device::vga_port_out(port, value);
}
