// Mouse driver, interrupt 33h, as it behaves in the 320 x 200 modes.
//
//   AX=0000h reset: AX = FFFFh (installed), BX = number of buttons; cursor hidden, counter -1
//   AX=0001h show cursor: counter up, never above 0 (the cursor shows at 0)
//   AX=0002h hide cursor: counter down
//   AX=0003h status: BX = buttons (bit 0 left, bit 1 right, bit 2 middle),
//            CX = column doubled (0..638, even), DX = row (0..199)
//   other functions return the registers unchanged.
#include "pc/devices.h"

namespace pc::device {
namespace {

constexpr uint16_t RESET = 0x0000;
constexpr uint16_t SHOW_CURSOR = 0x0001;
constexpr uint16_t HIDE_CURSOR = 0x0002;
constexpr uint16_t STATUS = 0x0003;
constexpr uint32_t INSTALLED = 0xFFFF;
constexpr uint32_t BUTTON_COUNT = 3;

struct Mouse {
    int column = 0;
    int row = 0;
    uint16_t buttons = 0;
    int cursor_counter = 0;
};

Mouse mouse;

void centre() {
    mouse.column = SCREEN_COLUMNS / 2;
    mouse.row = SCREEN_ROWS / 2;
}

int clamp(int value, int low, int high) {
    return value < low ? low : value > high ? high : value;
}

uint32_t with_low_word(uint32_t reg, uint32_t word) {
    return (reg & 0xFFFF0000u) | (word & 0xFFFFu);
}

}  // namespace

void mouse_reset() {
    centre();
    mouse.buttons = 0;
    mouse.cursor_counter = -1;
}

void mouse_interrupt(const cpu_regs* in, cpu_regs* out) {
    *out = *in;
    switch (static_cast<uint16_t>(in->eax)) {
        case RESET:
            centre();
            mouse.cursor_counter = -1;
            out->eax = with_low_word(in->eax, INSTALLED);
            out->ebx = with_low_word(in->ebx, BUTTON_COUNT);
            break;
        case SHOW_CURSOR:
            if (mouse.cursor_counter < 0) {
                ++mouse.cursor_counter;
            }
            break;
        case HIDE_CURSOR:
            --mouse.cursor_counter;
            break;
        case STATUS:
            if (Host* attached = host()) {
                attached->mouse_polled();
            }
            out->ebx = with_low_word(in->ebx, mouse.buttons);
            out->ecx = with_low_word(in->ecx, static_cast<uint32_t>(mouse.column * 2));
            out->edx = with_low_word(in->edx, static_cast<uint32_t>(mouse.row));
            break;
        default:
            break;
    }
}

}  // namespace pc::device

namespace pc {

void mouse_moved(int column, int row) {
    device::mouse.column = device::clamp(column, 0, SCREEN_COLUMNS - 1);
    device::mouse.row = device::clamp(row, 0, SCREEN_ROWS - 1);
}

void mouse_button_down(MouseButton button) {
    device::mouse.buttons =
        static_cast<uint16_t>(device::mouse.buttons | static_cast<uint16_t>(button));
}

void mouse_button_up(MouseButton button) {
    device::mouse.buttons =
        static_cast<uint16_t>(device::mouse.buttons & ~static_cast<uint16_t>(button));
}

uint16_t mouse_buttons() {
    return device::mouse.buttons;
}

bool mouse_cursor_visible() {
    return device::mouse.cursor_counter == 0;
}

}  // namespace pc
