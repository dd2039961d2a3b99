// The image's trips as a DPMI client: a software interrupt over the register record through the
// host's real-mode call (interrupt 31h AX = 0300h, which switches down, raises it with the record's
// registers and DS = ES = the transfer buffer's segment, on a stack of the host's, and comes back),
// and the program's end through the part below 1 MB, which gives the host's memory back before
// DOS ends the program from protected mode. Hardware interrupts stay on meanwhile: the host passes
// them to DOS's handlers.
#include <stdint.h>

#include "dos/extender/real_mode.h"

namespace {

constexpr uint8_t DOS_SERVICES = 0x21;
constexpr uint8_t DOS_EXIT = 0x4C;
constexpr uint16_t SIMULATE_REAL_MODE_INTERRUPT = 0x0300;
constexpr uint16_t CARRY = 0x0001;
constexpr uint16_t INTERRUPTS_ON = 0x0202;

// The host's record of the real-mode registers; SS:SP = 0 asks for the host's stack.
struct RealModeCall {
    uint32_t edi;
    uint32_t esi;
    uint32_t ebp;
    uint32_t reserved;
    uint32_t ebx;
    uint32_t edx;
    uint32_t ecx;
    uint32_t eax;
    uint16_t flags;
    uint16_t es;
    uint16_t ds;
    uint16_t fs;
    uint16_t gs;
    uint16_t ip;
    uint16_t cs;
    uint16_t sp;
    uint16_t ss;
} __attribute__((packed));
static_assert(sizeof(RealModeCall) == 50, "the host's record");

struct FarPointer {
    uint32_t offset;
    uint16_t selector;
} __attribute__((packed));

[[noreturn]] void leave(uint8_t status) {
    FarPointer way_out = {dos_handover_record->dpmi_exit, dos_handover_record->dpmi_exit_code};
    __asm__ volatile("ljmpl *%0" : : "m"(way_out), "a"(uint32_t{status}) : "memory");
    __builtin_unreachable();
}

}  // namespace

extern "C" void dos_dpmi_interrupt(uint8_t number) {
    cpu_regs& regs = *dos_trip_registers;
    if (number == DOS_SERVICES && (regs.eax >> 8 & 0xFF) == DOS_EXIT) {
        leave(static_cast<uint8_t>(regs.eax));
    }
    uint16_t segment = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(dos_transfer_buffer) >> 4);
    RealModeCall call = {};
    call.eax = regs.eax;
    call.ebx = regs.ebx;
    call.ecx = regs.ecx;
    call.edx = regs.edx;
    call.esi = regs.esi;
    call.edi = regs.edi;
    call.flags = INTERRUPTS_ON;
    call.ds = segment;
    call.es = segment;
    bool failed;
    uint32_t ax = SIMULATE_REAL_MODE_INTERRUPT;
    __asm__ volatile("int $0x31; setc %0"
                     : "=qm"(failed), "+a"(ax)
                     : "b"(uint32_t{number}), "c"(0), "D"(&call)
                     : "cc", "memory");
    regs.eax = call.eax;
    regs.ebx = call.ebx;
    regs.ecx = call.ecx;
    regs.edx = call.edx;
    regs.esi = call.esi;
    regs.edi = call.edi;
    regs.flags = failed ? static_cast<uint16_t>(call.flags | CARRY) : call.flags;
    regs.cflag = regs.flags & CARRY;
}
