// BIOS video service, interrupt 10h.
//
//   AH=00h  set video mode: AL = mode. Mode 13h clears the frame and loads the default palette.
//   AH=0Fh  get video mode: AL = mode, AH = text columns, BH = active page (always 0)
//   other functions return the registers unchanged.
#include "pc/devices.h"

namespace pc::device {
namespace {

constexpr uint8_t SET_MODE = 0x00;
constexpr uint8_t GET_MODE = 0x0F;

uint8_t current_mode = TEXT_MODE_80X25;

uint8_t text_columns(uint8_t mode) {
    switch (mode) {
        case 0x00:
        case 0x01:
        case 0x04:
        case 0x05:
        case 0x0D:
        case 0x13:
            return 40;
        default:
            return 80;
    }
}

void set_mode(uint8_t mode) {
    current_mode = mode;
    if (mode == GRAPHICS_MODE_320X200X256) {
        vga_clear_frame();
        vga_load_default_palette();
    }
    if (Host* attached = host()) {
        attached->video_mode_changed(mode);
    }
}

}  // namespace

void bios_video_reset() {
    current_mode = TEXT_MODE_80X25;
}

uint8_t bios_video_mode() {
    return current_mode;
}

void bios_video_interrupt(const cpu_regs* in, cpu_regs* out) {
    *out = *in;
    uint8_t ah = static_cast<uint8_t>(in->eax >> 8);
    uint8_t al = static_cast<uint8_t>(in->eax);
    switch (ah) {
        case SET_MODE:
            set_mode(al);
            break;
        case GET_MODE:
            out->eax = (in->eax & 0xFFFF0000u) |
                       static_cast<uint32_t>(text_columns(current_mode)) << 8 | current_mode;
            out->ebx = in->ebx & ~0xFF00u;
            break;
        default:
            break;
    }
}

}  // namespace pc::device
