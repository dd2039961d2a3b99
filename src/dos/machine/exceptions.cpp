// The processor's exception `number` in protected mode: a fault the program cannot go on from.
// The screen goes back to text, and one line says what happened.
#include "dos/extender/real_mode.h"
#include "dos/runtime/runtime.h"

namespace {

constexpr uint8_t BIOS_VIDEO = 0x10;
constexpr uint32_t TEXT_MODE = 0x0003;  // AH = 00h: set mode 03h, 80 x 25 colour text

}  // namespace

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
