// The seam's real implementation on a PC under DOS: software interrupts through a trip to real
// mode, port output straight from protected mode, and the frame at linear A0000h (lens.ld).
//
// For the tests, LENS_FRAMES=N in the environment makes the mouse driver's status report the left
// button down from the N-th poll on, as a user's press after N frames would.
#include "machine/machine.h"

#include "dos/extender/real_mode.h"
#include "dos/runtime/environment.h"
#include "dos/runtime/runtime.h"

namespace {

constexpr uint8_t MOUSE_DRIVER = 0x33;
constexpr uint32_t MOUSE_STATUS = 0x0003;
constexpr uint32_t LEFT_BUTTON = 1;
constexpr uint8_t BIOS_VIDEO = 0x10;
constexpr uint32_t TEXT_MODE = 0x0003;  // AH = 00h: set mode 03h, 80 x 25 colour text
// Where the real-mode vector of interrupt 33h lies, and what its reset returns in AX when a
// driver is there. Without a driver the vector is null on some machines (a call would run the
// vector table as code) and leads to a bare IRET on others.
constexpr uintptr_t MOUSE_VECTOR = 4 * MOUSE_DRIVER;
constexpr uint32_t MOUSE_INSTALLED = 0xFFFF;

uint32_t frame_limit;  // 0: none
bool frame_limit_read;
uint32_t status_polls;

uint32_t decimal(const char* text) {
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<uint32_t>(*text - '0');
    }
    return *text == 0 ? value : 0;
}

bool limit_reached() {
    if (!frame_limit_read) {
        const char* setting = dos_environment_value("LENS_FRAMES");
        frame_limit = setting ? decimal(setting) : 0;
        frame_limit_read = true;
    }
    ++status_polls;
    return frame_limit != 0 && status_polls >= frame_limit;
}

}  // namespace

void machine_interrupt(uint8_t number, const cpu_regs* in, cpu_regs* out) {
    bool status_poll = number == MOUSE_DRIVER && (in->eax & 0xFFFF) == MOUSE_STATUS;
    dos_trip_registers = *in;
    dos_real_mode_interrupt(number);
    *out = dos_trip_registers;
    if (status_poll && limit_reached()) {
        out->ebx |= LEFT_BUTTON;
    }
}

void machine_port_out(uint16_t port, uint8_t value) {
    __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

// The processor's exception `number` in protected mode: a fault the program cannot go on from.
// The screen goes back to text, and one line says what happened.
void dos_processor_exception(uint32_t number) {
    cpu_regs regs = {};
    regs.eax = TEXT_MODE;
    machine_interrupt(BIOS_VIDEO, &regs, &regs);
    char line[] = "lens: processor exception 00";
    constexpr size_t digits = sizeof line - 3;
    line[digits] = static_cast<char>('0' + number / 10 % 10);
    line[digits + 1] = static_cast<char>('0' + number % 10);
    dos_refuse(line);
}

bool dos_mouse_driver_present() {
    uint32_t vector;  // read straight from the vector table at address 0, in flat memory
    __asm__ volatile("movl %c1, %0" : "=r"(vector) : "i"(MOUSE_VECTOR));
    if (vector == 0) {
        return false;
    }
    cpu_regs regs = {};  // AX = 0000h: reset
    machine_interrupt(MOUSE_DRIVER, &regs, &regs);
    return (regs.eax & 0xFFFF) == MOUSE_INSTALLED;
}
