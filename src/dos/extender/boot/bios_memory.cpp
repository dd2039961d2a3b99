/*
 * Asks the BIOS how much extended memory there is and, separately, opens the A20 line. Each gate
 * attempt is judged by probing memory rather than by the port write, so a gate without effect
 * leads on to the next one.
 */
#include "dos/extender/boot/bios_memory.h"

#include "dos/extender/boot/low.h"
#include "dos/extender/ports.h"

namespace {

// The A20 gates: the fast one's bit 1 (bit 0 would reset the machine), and the keyboard
// controller's output port, written by a command, with the line's bit set.
constexpr uint16_t FAST_A20_PORT = 0x92;
constexpr uint8_t FAST_A20 = 0x02;
constexpr uint8_t FAST_RESET = 0x01;
constexpr uint16_t KEYBOARD_STATUS = 0x64;
constexpr uint16_t KEYBOARD_DATA = 0x60;
constexpr uint8_t KEYBOARD_INPUT_FULL = 0x02;
constexpr uint8_t WRITE_OUTPUT_PORT = 0xD1;
constexpr uint8_t OUTPUT_PORT_A20_ON = 0xDF;

// With the line off, 1 MB + 500h wraps round onto 500h.
bool a20_enabled() {
    uint8_t low;
    uint8_t high;
    // Reads 0:500h, inverts the byte at FFFF:510h (FFFF0h + 510h = 100500h), reads 0:500h again,
    // then inverts back to restore it. Unequal reads mean both addresses reach one byte.
    __asm__ volatile(
        "xor %%ax, %%ax; mov %%ax, %%fs; not %%ax; mov %%ax, %%gs;"
        "movb %%fs:0x500, %0; notb %%gs:0x510; movb %%fs:0x500, %1; notb %%gs:0x510"
        : "=&q"(low), "=&q"(high)
        :
        : "ax", "memory");
    return low == high;
}

// The wait is bounded, so a controller that stays busy delays the caller but cannot hang it.
void keyboard_controller_ready() {
    for (uint32_t tries = 0;
         tries < 0x100000 && (dos_port_in(KEYBOARD_STATUS) & KEYBOARD_INPUT_FULL); ++tries) {
    }
}

}  // namespace

uint32_t bios_extended_kb() {
    uint16_t ax = 0xE801;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t failed;
    // Carry is set first, so a BIOS that leaves the flags alone counts as failed; SBB turns carry
    // into 0 or FFFFh.
    __asm__ volatile("stc; int $0x15; sbb %4, %4"
                     : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=r"(failed)
                     :
                     : "cc");
    if (!failed) {
        uint32_t low = ax ? ax : cx;
        // With AX = 15360 and BX = 256, the result is 15360 + 256 * 64 = 31744 KB.
        uint32_t high = ax ? bx : dx;
        // Above 16 MB counts only where nothing lies between.
        return low == 15 * KB ? low + high * 64 : low;
    }
    ax = 0x8800;
    __asm__ volatile("stc; int $0x15; sbb %1, %1"
                     : "+a"(ax), "=r"(failed)
                     :
                     : "bx", "cx", "dx", "cc");
    return failed ? 0 : ax;
}

bool a20_enable() {
    if (a20_enabled()) {
        return true;
    }
    uint8_t gate = dos_port_in(FAST_A20_PORT);
    dos_port_out(FAST_A20_PORT, static_cast<uint8_t>((gate | FAST_A20) & ~FAST_RESET));
    for (uint32_t tries = 0; tries < 0x10000; ++tries) {
        if (a20_enabled()) {
            return true;
        }
    }
    keyboard_controller_ready();
    dos_port_out(KEYBOARD_STATUS, WRITE_OUTPUT_PORT);
    keyboard_controller_ready();
    dos_port_out(KEYBOARD_DATA, OUTPUT_PORT_A20_ON);
    keyboard_controller_ready();
    for (uint32_t tries = 0; tries < 0x10000; ++tries) {
        if (a20_enabled()) {
            return true;
        }
    }
    return false;
}
