/*
 * Wraps interrupt 31h in one call and, through it, gives back what dpmi.cpp recorded in dpmi_held.
 */
#include "dos/extender/boot/dpmi_memory.h"

#include "dos/extender/boot/taken_memory.h"

namespace {

constexpr uint16_t FREE_DESCRIPTOR = 0x0001;
constexpr uint16_t FREE_MEMORY = 0x0502;

}  // namespace

DpmiHeld dpmi_held;

DpmiResult dpmi(uint16_t function, uint32_t bx, uint32_t cx, uint32_t dx, uint32_t handle) {
    DpmiResult result;
    // Handle 12345678h travels as SI = 1234h and DI = 5678h, the halves take_memory joined.
    uint32_t si = handle >> 16;
    uint32_t di = handle & 0xFFFF;
    __asm__ volatile("int $0x31; setc %1"
                     : "=a"(result.ax), "=qm"(result.failed), "+b"(bx), "+c"(cx), "+d"(dx),
                       "+S"(si), "+D"(di)
                     : "a"(function)
                     : "cc", "memory");
    return result;
}

void dpmi_release() {
    // The road becomes Road::dpmi only once the memory block is held, so an earlier call, or a
    // second one, frees nothing.
    if (road != Road::dpmi) {
        return;
    }
    dpmi(FREE_MEMORY, 0, 0, 0, dpmi_held.memory_handle);
    dpmi(FREE_DESCRIPTOR, dpmi_held.flat_code, 0, 0, 0);
    dpmi(FREE_DESCRIPTOR, dpmi_held.flat_data, 0, 0, 0);
    road = Road::none;
}
