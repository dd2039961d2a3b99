// The loader's refusals, through DOS (interrupt 21h: AH = 40h write, 4Ch end) from real mode,
// where the line on the stack is in the data segment too (or from 16-bit protected mode as a DPMI
// client, whose host passes the call on). Memory already taken from a driver or
// the VCPI server goes back first.
#include "dos/extender/boot/low.h"
#include "dos/extender/boot/taken_memory.h"

namespace {

constexpr uint16_t STANDARD_ERROR = 2;

}  // namespace

void add(Line& line, const char* text) {
    while (*text && line.length < sizeof line.text) {
        line.text[line.length++] = *text++;
    }
}

void add_number(Line& line, uint32_t value) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (count && line.length < sizeof line.text) {
        line.text[line.length++] = digits[--count];
    }
}

void refuse(Line& line) {
    boot_release_memory();
    add(line, "\r\n");
    // A DPMI host takes a 32-bit client's DOS calls with ECX and EDX whole.
    uint16_t written;
    __asm__ volatile("int $0x21"
                     : "=a"(written)
                     : "a"(uint16_t{0x4000}), "b"(STANDARD_ERROR), "c"(uint32_t{line.length}),
                       "d"(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(line.text)))
                     : "memory", "cc");
    __asm__ volatile("int $0x21" : : "a"(uint16_t{0x4C01}));
    __builtin_unreachable();
}

void refuse(const char* text) {
    Line line = {};
    add(line, text);
    refuse(line);
}
