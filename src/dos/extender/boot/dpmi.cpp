#include "dos/extender/boot/dpmi.h"

#include "dos/extender/boot.h"
#include "dos/extender/boot/dpmi_memory.h"
#include "dos/extender/boot/low.h"
#include "dos/extender/boot/taken_memory.h"

namespace {

constexpr uint16_t DPMI_FIND = 0x1687;
constexpr uint16_t THIRTY_TWO_BIT_CLIENTS = 0x0001;
constexpr uint16_t ALLOCATE_DESCRIPTORS = 0x0000;
constexpr uint16_t SELECTOR_INCREMENT = 0x0003;
constexpr uint16_t SET_BASE = 0x0007;
constexpr uint16_t SET_LIMIT = 0x0008;
constexpr uint16_t SET_RIGHTS = 0x0009;
constexpr uint16_t FREE_MEMORY_INFORMATION = 0x0500;
constexpr uint16_t ALLOCATE_AT = 0x0504;
constexpr uint32_t COMMITTED = 1;
constexpr uint16_t UNSUPPORTED = 0x8001;
// Access rights, as function 0009h takes them: the access byte (present, ring 3, code readable or
// data writable) and, above it, 4 KB granularity and 32-bit operands.
constexpr uint16_t FLAT_CODE_RIGHTS = 0xC0FA;
constexpr uint16_t FLAT_DATA_RIGHTS = 0xC0F2;

struct Host {
    uint16_t flags;
    uint16_t version;     // major in the high byte, minor in the low one
    uint16_t paragraphs;  // of private data, below 1 MB
    uint32_t entry;       // segment:offset, for a far call
};

uint32_t image_address() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image_start));
}

Host host;
void add_version(Line& line) {
    add_number(line, host.version >> 8);
    add(line, ".");
    uint16_t minor = host.version & 0xFF;
    if (minor < 10) {
        add(line, "0");
    }
    add_number(line, minor);
}

void add_hex(Line& line, uint16_t value) {
    char digits[5] = {};
    for (int i = 3; i >= 0; --i, value >>= 4) {
        digits[i] = "0123456789ABCDEF"[value & 0xF];
    }
    add(line, digits);
    add(line, "h");
}

// DOS gave the program all its free conventional memory; all it keeps on this road is this part.
void shrink_to_low_part() {
    uint16_t paragraphs = static_cast<uint16_t>((reinterpret_cast<uintptr_t>(low_end) + 15) / 16);
    __asm__ volatile("int $0x21" : : "a"(uint16_t{0x4A00}), "b"(paragraphs) : "cc", "memory");
}

// The host's private data, a DOS block of the program's, which DOS takes back at its end.
uint16_t host_data() {
    if (host.paragraphs == 0) {
        return 0;
    }
    uint16_t segment;
    bool failed;
    __asm__ volatile("int $0x21; setc %1"
                     : "=a"(segment), "=qm"(failed)
                     : "a"(uint16_t{0x4800}), "b"(host.paragraphs)
                     : "cc", "memory");
    if (failed) {
        Line line = {};
        add(line, "lens: the DPMI host needs ");
        add_number(line, (uint32_t{host.paragraphs} * 16 + KB - 1) / KB);
        add(line, " KB more of conventional memory for its own data");
        refuse(line);
    }
    return segment;
}

// The far call returns in 16-bit protected mode, ES the PSP's selector, FS and GS null: the
// compiled code wants ES = DS.
bool switch_to_protected_mode(uint16_t data) {
    bool failed;
    __asm__ volatile(
        "pushl %%ebp; mov %2, %%es; mov $1, %%ax; lcallw *%3; setc %0; popl %%ebp;"
        "pushw %%ds; popw %%es; movzwl %%sp, %%esp"
        : "=qm"(failed), "=m"(host)
        : "r"(data), "m"(host.entry)
        : "ax", "bx", "cx", "dx", "si", "di", "cc", "memory");
    return !failed;
}

[[noreturn]] void refuse_memory(uint32_t need, uint32_t free) {
    Line line = {};
    add(line, "lens: needs ");
    add_number(line, need / KB);
    add(line, " KB of the DPMI host's memory; ");
    add_number(line, free / KB);
    add(line, " KB free");
    refuse(line);
}

[[noreturn]] void refuse_address(uint16_t error) {
    Line line = {};
    add(line, "lens: the DPMI host (DPMI ");
    add_version(line);
    add(line, ") gives no memory at 4 MB, where the program runs (function 0504h: ");
    add(line, error == UNSUPPORTED ? "unsupported" : "error ");
    if (error != UNSUPPORTED) {
        add_hex(line, error);
    }
    add(line, "); start it from plain DOS");
    refuse(line);
}

// The host's free memory (the largest free block of its linear space, and its free pages, less
// what it needs for the page tables that map them) taken at the image's address; where the host
// refuses that much, less, down to what the run needs.
uint32_t take_memory(uint32_t need) {
    uint32_t information[12] = {};
    __asm__ volatile("int $0x31"
                     :
                     : "a"(FREE_MEMORY_INFORMATION),
                       "D"(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(information)))
                     : "cc", "memory");
    constexpr uint32_t FREE_PAGES = 5;
    uint32_t pages = information[FREE_PAGES];
    pages -= pages < (pages / ENTRIES + 2) ? pages : pages / ENTRIES + 2;
    uint32_t largest = information[0] & ~(PAGE - 1);
    uint32_t size = largest < pages * PAGE ? largest : pages * PAGE;
    if (size < need) {
        refuse_memory(need, size);
    }
    for (;;) {
        uint32_t bx = image_address();
        uint32_t cx = size;
        uint32_t dx = COMMITTED;
        uint32_t si;
        uint32_t di;
        uint16_t ax;
        bool failed;
        __asm__ volatile("int $0x31; setc %1"
                         : "=a"(ax), "=qm"(failed), "+b"(bx), "+c"(cx), "+d"(dx), "=S"(si), "=D"(di)
                         : "a"(ALLOCATE_AT)
                         : "cc", "memory");
        if (!failed) {
            dpmi_held.memory_handle = (si & 0xFFFF) << 16 | (di & 0xFFFF);
            road = Road::dpmi;
            return size;
        }
        if (ax == UNSUPPORTED || size == need) {
            refuse_address(ax);
        }
        uint32_t less = size - (size / 16 + PAGE - 1) / PAGE * PAGE;
        size = less < need ? need : less;
    }
}

uint16_t flat_descriptor(uint16_t selector, uint16_t rights) {
    bool failed = dpmi(SET_BASE, selector, 0, 0, 0).failed ||
                  dpmi(SET_LIMIT, selector, 0xFFFF, 0xFFFF, 0).failed ||
                  dpmi(SET_RIGHTS, selector, rights, 0, 0).failed;
    if (failed) {
        refuse("lens: the DPMI host refused the program's flat 4 GiB descriptors");
    }
    return selector;
}

void make_flat_descriptors() {
    DpmiResult allocated = dpmi(ALLOCATE_DESCRIPTORS, 0, 2, 0, 0);
    if (allocated.failed) {
        refuse("lens: the DPMI host has no descriptors left for the program");
    }
    uint16_t increment = dpmi(SELECTOR_INCREMENT, 0, 0, 0, 0).ax;
    dpmi_held.flat_code = flat_descriptor(allocated.ax, FLAT_CODE_RIGHTS);
    dpmi_held.flat_data =
        flat_descriptor(static_cast<uint16_t>(allocated.ax + increment), FLAT_DATA_RIGHTS);
}

}  // namespace

uint8_t dpmi_road;
uint16_t dpmi_flat_data;

bool dpmi_present() {
    uint16_t ax = DPMI_FIND;
    uint16_t segment;
    uint16_t offset;
    __asm__ volatile("pushw %%es; int $0x2F; mov %%es, %%cx; popw %%es"
                     : "+a"(ax), "=b"(host.flags), "=c"(segment), "=d"(host.version),
                       "=S"(host.paragraphs), "=D"(offset)
                     :
                     : "cc", "memory");
    host.entry = uint32_t{segment} << 16 | offset;
    return ax == 0;
}

uint32_t dpmi_enter(uint32_t need) {
    if (!(host.flags & THIRTY_TWO_BIT_CLIENTS)) {
        Line line = {};
        add(line, "lens: the DPMI host (DPMI ");
        add_version(line);
        add(line, ") takes only 16-bit programs; start it from plain DOS");
        refuse(line);
    }
    shrink_to_low_part();
    uint16_t data = host_data();
    if (!switch_to_protected_mode(data)) {
        refuse("lens: the DPMI host refused to take the program as a 32-bit client");
    }
    uint16_t low_code;
    __asm__("mov %%cs, %0; mov %%ds, %1" : "=r"(low_code), "=r"(low_data_selector));
    uint32_t size = take_memory(need);
    make_flat_descriptors();
    dpmi_flat_data = dpmi_held.flat_data;
    dpmi_image_code = dpmi_held.flat_code;
    dos_handover.dpmi_data = dpmi_held.flat_data;
    dos_handover.dpmi_exit = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dpmi_exit));
    dos_handover.dpmi_exit_code = low_code;
    return image_address() + size;
}
