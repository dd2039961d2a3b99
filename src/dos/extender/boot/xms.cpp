/*
 * Finds the XMS driver's entry and calls it: xms goes through the address that xms_find stored, so
 * xms_find must have returned true first.
 */
#include "dos/extender/boot/xms.h"

namespace {

uint32_t xms_entry;  // segment:offset, for a far call

}  // namespace

bool xms_find() {
    uint16_t ax = 0x4300;
    __asm__ volatile("int $0x2F" : "+a"(ax) : : "cc");
    if ((ax & 0xFF) != 0x80) {
        return false;
    }
    uint16_t segment;
    uint16_t offset;
    // ES comes back holding the entry's segment, so it is copied out before the saved ES is popped
    // back.
    __asm__ volatile("pushw %%es; int $0x2F; mov %%es, %0; popw %%es"
                     : "=r"(segment), "=b"(offset)
                     : "a"(uint16_t{0x4310})
                     : "cc");
    xms_entry = uint32_t{segment} << 16 | offset;
    return true;
}

XmsResult xms(uint8_t function, uint16_t dx) {
    XmsResult result;
    __asm__ volatile("lcallw *%3"
                     : "=a"(result.ax), "=b"(result.bx), "=d"(result.dx)
                     : "m"(xms_entry), "a"(uint16_t{function} << 8), "b"(uint16_t{0}), "d"(dx)
                     : "cc", "memory");
    return result;
}
