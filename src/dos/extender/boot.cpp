// The loader's checks and the memory it finds, compiled as 16-bit code (-m16) into the part of
// LENS.COM that stays where DOS loaded it. It runs in real mode, except boot_map_memory, which runs
// in 16-bit protected mode with FS a flat data segment.
//
// Memory, in order of preference:
//   - XMS (a driver such as HIMEM.SYS): interrupt 2Fh AX = 4300h reports it (AL = 80h), 4310h
//     gives its entry in ES:BX; the entry, called far with AH = function: 08h the largest free
//     block in KB (AX), 09h allocate DX KB (AX = 1, DX = handle), 0Ch lock (DX:BX = its physical
//     address), 05h and 06h enable and disable the A20 line locally, 0Dh unlock, 0Ah free;
//   - the BIOS's extended memory without a driver: interrupt 15h AX = E801h (AX, or CX, the KB
//     between 1 MB and 16 MB; BX, or DX, 64 KB blocks above 16 MB), else AH = 88h (AX the KB
//     above 1 MB), from 1 MB on, with the A20 line enabled through the fast gate at port 92h or
//     else through the keyboard controller, and checked;
//   - the conventional memory that DOS gave the program, above its own part.
// The chosen range is mapped by paging to the image's fixed address, the page tables at its
// start, and the image copied there.
//
// Where an expanded-memory manager offers VCPI (interrupt 67h, AH = DEh; DE00h answers AH = 0),
// protected mode is entered through it: DE01h fills the first page table and three descriptors of
// the server's, and gives its protected-mode entry; DE06h gives the physical address of a page
// below 1 MB; DE0Ch switches (trip.S). The memory then comes from XMS alone, as the manager owns
// the rest, and the page tables in it are written through a window page at the top of the first
// 4 MB.
#include <stdint.h>

#include "dos/extender/boot.h"
#include "dos/extender/ports.h"

namespace {

constexpr uint32_t PAGE = 4096;
constexpr uint32_t ENTRIES = 1024;  // page-table and page-directory entries a page
constexpr uint32_t PRESENT_WRITABLE = 3;
constexpr uint32_t MEGABYTE = 0x100000;
constexpr uint32_t KB = 1024;
constexpr uint16_t STANDARD_ERROR = 2;
// The heap holds three 64,000-byte pictures at once, each behind a 16-byte header.
constexpr uint32_t HEAP_NEED = 3 * (64000 + 16) + 16;

// XMS functions (AH).
constexpr uint8_t XMS_LARGEST_FREE = 0x08;
constexpr uint8_t XMS_ALLOCATE = 0x09;
constexpr uint8_t XMS_FREE = 0x0A;
constexpr uint8_t XMS_LOCK = 0x0C;
constexpr uint8_t XMS_UNLOCK = 0x0D;
constexpr uint8_t XMS_ENABLE_A20 = 0x05;
constexpr uint8_t XMS_DISABLE_A20 = 0x06;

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

// The expanded-memory manager's device name, in its driver's header at the vector's segment.
constexpr uint8_t EMM = 0x67;
constexpr uint16_t EMM_NAME_OFFSET = 0x0A;
constexpr char EMM_NAME[] = "EMMXXXX0";
constexpr uint16_t VCPI_PRESENT = 0xDE00;
constexpr uint16_t VCPI_INTERFACE = 0xDE01;
constexpr uint16_t VCPI_PHYSICAL_ADDRESS = 0xDE06;
constexpr uint32_t WINDOW_ENTRY = ENTRIES - 1;  // of the first page table
constexpr uint32_t WINDOW = WINDOW_ENTRY * PAGE;

enum class Road : uint8_t { none, xms, bios, conventional };

struct Found {
    uint32_t top;                 // linear: the end of what DOS gave the program
    uint32_t conventional_start;  // physical: the first whole page above the program's own part
    uint32_t conventional_end;
    uint32_t extended_kb;  // 0: none found
    bool xms;
};

Road road;
uint32_t xms_entry;  // segment:offset, for a far call
uint16_t xms_handle;
uint32_t pool_start;  // physical: where the page tables, then the image, then the heap lie
uint32_t pool_pages;

uint32_t linear_base() {
    uint16_t segment;
    __asm__("mov %%cs, %0" : "=r"(segment));
    return uint32_t{segment} << 4;
}

uint32_t linear(const void* object) {
    return linear_base() + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
}

uint32_t pages(uint32_t bytes) {
    return (bytes + PAGE - 1) / PAGE;
}

uint32_t kilobytes(uint32_t bytes) {
    return (bytes + KB - 1) / KB;
}

// Of `count` pages, those that go to page tables mapping the rest.
uint32_t table_pages(uint32_t count) {
    return (count + ENTRIES) / (ENTRIES + 1);
}

uint32_t image_address() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image_start));
}

uint32_t image_bytes() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image_end) -
                                 reinterpret_cast<uintptr_t>(image_start));
}

// Pages that the image, its zeroed memory and the heap's three pictures need, and their tables.
uint32_t needed_pages() {
    uint32_t data = pages(image_bytes()) + pages(HEAP_NEED);
    return data + (data + ENTRIES - 1) / ENTRIES;
}

// ---- Messages

struct Line {
    char text[160];
    uint16_t length;
};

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

[[noreturn]] void refuse(Line& line) {
    add(line, "\r\n");
    uint16_t written;
    __asm__ volatile("int $0x21"
                     : "=a"(written)
                     : "a"(uint16_t{0x4000}), "b"(STANDARD_ERROR), "c"(line.length),
                       "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(line.text)))
                     : "memory", "cc");
    __asm__ volatile("int $0x21" : : "a"(uint16_t{0x4C01}));
    __builtin_unreachable();
}

[[noreturn]] void refuse(const char* text) {
    Line line = {};
    add(line, text);
    refuse(line);
}

// ---- The processor's mode

bool fpu_present() {
    uint16_t status = 0x5A5A;
    __asm__ volatile("fninit; fnstsw %0" : "+m"(status));
    return (status & 0xFF) == 0;
}

bool protection_enabled() {
    uint16_t word;
    __asm__("smsw %0" : "=r"(word));
    return word & 1;
}

// DPMI hosts answer interrupt 2Fh AX = 1687h with AX = 0.
bool dpmi_host_present() {
    uint16_t ax = 0x1687;
    __asm__ volatile("int $0x2F" : "+a"(ax) : : "bx", "cx", "dx", "si", "di", "cc", "memory");
    return ax == 0;
}

// ---- XMS

bool find_xms() {
    uint16_t ax = 0x4300;
    __asm__ volatile("int $0x2F" : "+a"(ax) : : "cc");
    if ((ax & 0xFF) != 0x80) {
        return false;
    }
    uint16_t segment;
    uint16_t offset;
    __asm__ volatile("pushw %%es; int $0x2F; mov %%es, %0; popw %%es"
                     : "=r"(segment), "=b"(offset)
                     : "a"(uint16_t{0x4310})
                     : "cc");
    xms_entry = uint32_t{segment} << 16 | offset;
    return true;
}

struct XmsResult {
    uint16_t ax;
    uint16_t bx;
    uint16_t dx;
};

XmsResult xms(uint8_t function, uint16_t dx) {
    XmsResult result;
    __asm__ volatile("lcallw *%3"
                     : "=a"(result.ax), "=b"(result.bx), "=d"(result.dx)
                     : "m"(xms_entry), "a"(uint16_t{function} << 8), "b"(uint16_t{0}), "d"(dx)
                     : "cc", "memory");
    return result;
}

// ---- BIOS extended memory and the A20 line

uint32_t bios_extended_kb() {
    uint16_t ax = 0xE801;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t failed;
    __asm__ volatile("stc; int $0x15; sbb %4, %4"
                     : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=r"(failed)
                     :
                     : "cc");
    if (!failed) {
        uint32_t low = ax ? ax : cx;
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

// With the line off, 1 MB + 500h wraps round onto 500h.
bool a20_enabled() {
    uint8_t low;
    uint8_t high;
    __asm__ volatile(
        "xor %%ax, %%ax; mov %%ax, %%fs; not %%ax; mov %%ax, %%gs;"
        "movb %%fs:0x500, %0; notb %%gs:0x510; movb %%fs:0x500, %1; notb %%gs:0x510"
        : "=&q"(low), "=&q"(high)
        :
        : "ax", "memory");
    return low == high;
}

void keyboard_controller_ready() {
    for (uint32_t tries = 0;
         tries < 0x100000 && (dos_port_in(KEYBOARD_STATUS) & KEYBOARD_INPUT_FULL); ++tries) {
    }
}

bool enable_a20() {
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

// ---- VCPI

bool emm_present() {
    uint32_t vector;
    __asm__ volatile("pushw %%es; xor %%ax, %%ax; mov %%ax, %%es; mov %%es:%c1, %0; popw %%es"
                     : "=r"(vector)
                     : "i"(4 * EMM)
                     : "ax");
    uint16_t segment = static_cast<uint16_t>(vector >> 16);
    if (segment == 0) {
        return false;
    }
    for (uint16_t i = 0; i < sizeof EMM_NAME - 1; ++i) {
        uint8_t c;
        __asm__ volatile("pushw %%es; mov %1, %%es; movb %%es:(%2), %0; popw %%es"
                         : "=q"(c)
                         : "r"(segment), "r"(static_cast<uint32_t>(EMM_NAME_OFFSET + i)));
        if (c != static_cast<uint8_t>(EMM_NAME[i])) {
            return false;
        }
    }
    return true;
}

// Some servers answer only with CX = 0 and DI = 0012h while DOS still runs in real mode.
bool vcpi_present() {
    if (!emm_present()) {
        return false;
    }
    uint16_t ax = VCPI_PRESENT;
    uint16_t cx = 0;
    uint16_t di = 0x12;
    __asm__ volatile("int $0x67" : "+a"(ax), "+c"(cx), "+D"(di) : : "bx", "dx", "cc", "memory");
    return (ax >> 8) == 0;
}

uint32_t vcpi_physical(uint32_t linear_address) {
    uint16_t ax = VCPI_PHYSICAL_ADDRESS;
    uint16_t cx = static_cast<uint16_t>(linear_address / PAGE);
    uint32_t edx;
    __asm__ volatile("int $0x67" : "+a"(ax), "+c"(cx), "=d"(edx) : : "cc", "memory");
    if ((ax >> 8) != 0) {
        refuse("lens: the VCPI server gave no physical address for its own first megabyte");
    }
    return edx & ~(PAGE - 1);
}

uint32_t* low_pointer(uint32_t linear_address) {
    return reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(linear_address - linear_base()));
}

// The first page table and the server's descriptors from the server; the directory's entries for
// it and for the pool's tables; and the switch's record.
void vcpi_prepare() {
    uint32_t first_table = page_directory + PAGE;
    uint32_t* directory = low_pointer(page_directory);
    uint32_t* table = low_pointer(first_table);
    for (uint32_t i = 0; i < ENTRIES; ++i) {
        directory[i] = 0;
        table[i] = 0;
    }
    uint16_t ax = VCPI_INTERFACE;
    uint16_t di = 0;
    uint16_t si = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(vcpi_descriptors));
    uint32_t entry;
    __asm__ volatile("pushw %%es; mov %4, %%es; int $0x67; popw %%es"
                     : "+a"(ax), "=b"(entry), "+D"(di), "+S"(si)
                     : "r"(static_cast<uint16_t>(first_table >> 4))
                     : "cx", "dx", "cc", "memory");
    if ((ax >> 8) != 0 || di / 4 > WINDOW_ENTRY) {
        refuse("lens: the VCPI server refused its interface");
    }
    vcpi_entry = entry;
    directory[0] = vcpi_physical(first_table) | PRESENT_WRITABLE;
    uint32_t first = image_address() / (PAGE * ENTRIES);
    for (uint32_t k = 0; k < table_pages(pool_pages); ++k) {
        directory[first + k] = (pool_start + k * PAGE) | PRESENT_WRITABLE;
    }
    vcpi_switch.cr3 = vcpi_physical(page_directory);
    vcpi_switch.gdt_pointer = linear(&gdt_pointer);
    vcpi_switch.idt_pointer = linear(&low_idt_pointer);
    vcpi_switch.ldt = 0;
    vcpi_switch.task = TASK_STATE;
    vcpi_switch.eip = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&vcpi_mapping));
    vcpi_switch.cs = CODE16;
    vcpi_switch_address = linear(&vcpi_switch);
}

// ---- Choosing the memory

Found find_memory() {
    Found found = {};
    uint16_t top_segment;  // the PSP's word at offset 2: the end of the program's memory
    __asm__("mov 2, %0" : "=r"(top_segment));
    found.conventional_start = (linear(low_end) + PAGE - 1) & ~(PAGE - 1);
    found.top = uint32_t{top_segment} << 4;
    found.conventional_end = found.top & ~(PAGE - 1);
    if (found.conventional_end < found.conventional_start) {
        found.conventional_end = found.conventional_start;
    }
    found.xms = find_xms();
    if (found.xms) {
        found.extended_kb = xms(XMS_LARGEST_FREE, 0).ax;
    } else {
        found.extended_kb = bios_extended_kb();
    }
    return found;
}

[[noreturn]] void refuse_memory(const Found& found) {
    uint32_t low_part = linear(low_end) - linear_base();
    uint32_t need = needed_pages() * PAGE;
    Line line = {};
    add(line, "lens: needs ");
    add_number(line, kilobytes(low_part + PAGE + need));
    add(line, " KB below 1 MB or ");
    add_number(line, kilobytes(need));
    add(line, " KB of extended memory; ");
    add_number(line, found.conventional_end / KB - linear_base() / KB);
    add(line, " KB below 1 MB and ");
    if (found.extended_kb) {
        add_number(line, found.extended_kb);
        add(line, found.xms ? " KB of extended memory (XMS)" : " KB of extended memory");
    } else {
        add(line, found.xms ? "no free extended memory (XMS)" : "no extended memory");
    }
    add(line, " found");
    refuse(line);
}

void take_xms(uint32_t kb) {
    XmsResult allocated = xms(XMS_ALLOCATE, static_cast<uint16_t>(kb));
    if (allocated.ax != 1) {
        refuse("lens: the XMS driver refused the extended memory it reported free");
    }
    xms_handle = allocated.dx;
    XmsResult locked = xms(XMS_LOCK, xms_handle);
    if (locked.ax != 1) {
        xms(XMS_FREE, xms_handle);
        refuse("lens: the XMS driver refused to lock the extended memory");
    }
    if (xms(XMS_ENABLE_A20, 0).ax != 1) {
        xms(XMS_UNLOCK, xms_handle);
        xms(XMS_FREE, xms_handle);
        refuse("lens: the XMS driver could not enable the A20 line");
    }
    road = Road::xms;
    pool_start = (uint32_t{locked.dx} << 16 | locked.bx);
    uint32_t end = (pool_start + kb * KB) & ~(PAGE - 1);
    pool_start = (pool_start + PAGE - 1) & ~(PAGE - 1);
    pool_pages = (end - pool_start) / PAGE;
}

[[noreturn]] void refuse_low_part(const Found& found) {
    Line line = {};
    add(line, "lens: needs ");
    add_number(line, kilobytes(linear(low_end) - linear_base()));
    add(line, " KB below 1 MB to start; ");
    add_number(line, (found.top - linear_base()) / KB);
    add(line, " KB found");
    refuse(line);
}

void choose_memory() {
    Found found = find_memory();
    if (found.top < linear(low_end)) {
        refuse_low_part(found);
    }
    if (vcpi_road) {
        if (!found.xms || found.extended_kb / 4 < needed_pages() + 1) {
            Line line = {};
            add(line, "lens: under VCPI needs ");
            add_number(line, needed_pages() * PAGE / KB);
            add(line, " KB of XMS memory; ");
            if (found.xms) {
                add_number(line, found.extended_kb);
                add(line, " KB found");
            } else {
                add(line, "no XMS driver found");
            }
            refuse(line);
        }
        take_xms(found.extended_kb);
        return;
    }
    uint32_t need = needed_pages();
    if (found.extended_kb / 4 >= need + 1) {
        if (found.xms) {
            take_xms(found.extended_kb);
            return;
        }
        if (!enable_a20()) {
            refuse("lens: cannot enable the A20 line to reach extended memory");
        }
        road = Road::bios;
        pool_start = MEGABYTE;
        pool_pages = found.extended_kb / 4;
        return;
    }
    uint32_t conventional = (found.conventional_end - found.conventional_start) / PAGE;
    if (conventional < need) {
        refuse_memory(found);
    }
    road = Road::conventional;
    pool_start = found.conventional_start;
    pool_pages = conventional;
}

// ---- Flat memory through FS, in protected mode

void poke(uint32_t address, uint32_t value) {
    __asm__ volatile("movl %1, %%fs:(%0)" : : "r"(address), "r"(value) : "memory");
}

void fill(uint32_t address, uint32_t count, uint32_t value, uint32_t step) {
    for (uint32_t i = 0; i < count; ++i, value += step) {
        poke(address + 4 * i, value);
    }
}

uint32_t image_file_bytes() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image_file_size));
}

void copy_to(uint32_t target, const uint8_t* source, uint32_t bytes) {
    uint32_t from = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(source));
    uint32_t words = (bytes + 3) / 4;
    __asm__ volatile("pushw %%es; pushw %%fs; popw %%es; cld; addr32 rep movsl; popw %%es"
                     : "+D"(target), "+S"(from), "+c"(words)
                     :
                     : "memory");
}

}  // namespace

DosHandover dos_handover;

void boot_check_machine() {
    if (dpmi_host_present()) {
        refuse(
            "lens: does not run under a DPMI host (such as a Windows DOS box); start it from "
            "plain DOS");
    }
    vcpi_road = vcpi_present();
    if (protection_enabled() && !vcpi_road) {
        refuse(
            "lens: the processor runs DOS in virtual-8086 mode, under a memory manager without "
            "VCPI; start DOS without it");
    }
    if (!fpu_present()) {
        refuse("lens: needs a floating-point unit (a 387, or a 486DX or later)");
    }
    choose_memory();
    uint32_t tables = table_pages(pool_pages);
    page_directory = (linear(page_space) + PAGE - 1) & ~(PAGE - 1);
    if (vcpi_road) {
        vcpi_prepare();
    }
    dos_handover.idt_pointer = linear(&low_idt_pointer);
    dos_handover.trip_registers = linear(trip_registers);
    dos_handover.transfer_buffer = linear(transfer_buffer);
    dos_handover.heap_end = image_address() + (pool_pages - tables) * PAGE;
    dos_handover.psp_segment = static_cast<uint16_t>(linear_base() >> 4);
    transfer_segment = static_cast<uint16_t>(linear(transfer_buffer) >> 4);
}

namespace {

// Without VCPI, before paging: the page directory (at page_directory) maps the first 4 MB onto
// themselves, the rest of the pool from the image's address on; the image is copied to the pool's
// first page after its tables.
void map_directly() {
    uint32_t tables = table_pages(pool_pages);
    uint32_t mapped = pool_pages - tables;
    uint32_t first_table = page_directory + PAGE;
    fill(page_directory, ENTRIES, 0, 0);
    poke(page_directory, first_table | PRESENT_WRITABLE);
    fill(first_table, ENTRIES, PRESENT_WRITABLE, PAGE);
    uint32_t directory_entry = page_directory + 4 * (image_address() / (PAGE * ENTRIES));
    fill(directory_entry, tables, pool_start | PRESENT_WRITABLE, PAGE);
    fill(pool_start, tables * ENTRIES, 0, 0);
    fill(pool_start, mapped, (pool_start + tables * PAGE) | PRESENT_WRITABLE, PAGE);
    copy_to(pool_start + tables * PAGE, image_stored, image_file_bytes());
}

// Under VCPI, with paging on: the pool's tables, each written through the window.
void map_through_window() {
    uint32_t tables = table_pages(pool_pages);
    uint32_t mapped = pool_pages - tables;
    uint32_t window_entry = page_directory + PAGE + 4 * WINDOW_ENTRY;
    for (uint32_t k = 0; k < tables; ++k) {
        poke(window_entry, (pool_start + k * PAGE) | PRESENT_WRITABLE);
        __asm__ volatile("mov %%cr3, %%eax; mov %%eax, %%cr3" : : : "eax", "memory");
        fill(WINDOW, ENTRIES, 0, 0);
        uint32_t first = k * ENTRIES;
        uint32_t count = mapped - first < ENTRIES ? mapped - first : ENTRIES;
        fill(WINDOW, count, (pool_start + (tables + first) * PAGE) | PRESENT_WRITABLE, PAGE);
    }
    poke(window_entry, 0);
    __asm__ volatile("mov %%cr3, %%eax; mov %%eax, %%cr3" : : : "eax", "memory");
    copy_to(image_address(), image_stored, image_file_bytes());
}

}  // namespace

void boot_map_memory() {
    if (vcpi_road) {
        map_through_window();
    } else {
        map_directly();
    }
}

// Before the program's end: the XMS block goes back to the driver.
void boot_release_memory() {
    if (road == Road::xms) {
        xms(XMS_DISABLE_A20, 0);
        xms(XMS_UNLOCK, xms_handle);
        xms(XMS_FREE, xms_handle);
        road = Road::none;
    }
}
