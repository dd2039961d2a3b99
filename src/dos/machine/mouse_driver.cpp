// The real-mode vector of interrupt 33h, and what its reset returns in AX when a driver is
// there. Without a driver the vector is null on some machines (a call would run the vector table
// as code) and leads to a bare IRET on others.
#include "dos/machine/mouse_driver.h"

#include "machine/machine.h"

namespace {

constexpr uint8_t MOUSE_DRIVER = 0x33;
constexpr uintptr_t MOUSE_VECTOR = 4 * MOUSE_DRIVER;
constexpr uint32_t MOUSE_INSTALLED = 0xFFFF;

}  // namespace

bool dos_mouse_driver_present() {
    uint32_t vector;  // read straight from the vector table at address 0, mapped onto itself
    __asm__ volatile("movl %c1, %0" : "=r"(vector) : "i"(MOUSE_VECTOR));
    if (vector == 0) {
        return false;
    }
    cpu_regs regs = {};  // AX = 0000h: reset
    machine_interrupt(MOUSE_DRIVER, &regs, &regs);
    return (regs.eax & 0xFFFF) == MOUSE_INSTALLED;
}
