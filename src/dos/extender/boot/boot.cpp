// The loader's checks and the memory it chooses, compiled as 16-bit code (-m16) like the rest of
// this folder, into the part of LENS.COM that stays where DOS loaded it. It runs in real mode (or
// virtual-8086 mode under a memory manager), except boot_map_memory, which runs in 16-bit
// protected mode with FS a flat data segment.
//
// Memory, in order of preference: XMS (xms.h); the BIOS's extended memory, with the A20 line
// (bios_memory.h); the conventional memory that DOS gave the program, above its own part. The
// chosen range is mapped by paging to the image's fixed address, the page tables at its start,
// and the image copied there. Under VCPI (vcpi.h), protected mode is entered through the server,
// the memory comes from XMS or else from the server's own pages, as the manager owns the rest,
// and the page tables in it are written through a window page once paging is on.
#include <stdint.h>

#include "dos/extender/boot.h"
#include "dos/extender/boot/bios_memory.h"
#include "dos/extender/boot/dpmi.h"
#include "dos/extender/boot/low.h"
#include "dos/extender/boot/taken_memory.h"
#include "dos/extender/boot/vcpi.h"
#include "dos/extender/boot/vcpi_pages.h"
#include "dos/extender/boot/xms.h"

namespace {

constexpr uint32_t MEGABYTE = 0x100000;
// The heap holds three 64,000-byte pictures at once, each behind a 16-byte header.
constexpr uint32_t HEAP_NEED = 3 * (64000 + 16) + 16;

struct Found {
    uint32_t top;                 // linear: the end of what DOS gave the program
    uint32_t conventional_start;  // physical: the first whole page above the program's own part
    uint32_t conventional_end;
    uint32_t extended_kb;  // 0: none found
    bool xms;
};

uint32_t pool_start;  // physical: where the page tables, then the image, then the heap lie
uint32_t pool_pages;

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

// The BIOS's display combination (interrupt 10h AX = 1A00h, AL = 1Ah where the BIOS knows it): BL
// the active display, 07h or 08h a VGA (monochrome, colour), 0Bh or 0Ch an MCGA, which has the
// 256-colour mode too. An EGA, CGA or Hercules BIOS does not know the call.
bool vga_present() {
    uint16_t ax = 0x1A00;
    uint16_t bx = 0;
    __asm__ volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "cx", "dx", "si", "di", "cc", "memory");
    uint8_t display = static_cast<uint8_t>(bx);
    return (ax & 0xFF) == 0x1A &&
           (display == 0x07 || display == 0x08 || display == 0x0B || display == 0x0C);
}

// ---- Choosing the memory

// The PSP's word at offset 2: the end of the program's memory.
uint32_t conventional_top() {
    uint16_t top_segment;
    __asm__("mov 2, %0" : "=r"(top_segment));
    return uint32_t{top_segment} << 4;
}

Found find_memory() {
    Found found = {};
    found.conventional_start = (linear(low_end) + PAGE - 1) & ~(PAGE - 1);
    found.top = conventional_top();
    found.conventional_end = found.top & ~(PAGE - 1);
    if (found.conventional_end < found.conventional_start) {
        found.conventional_end = found.conventional_start;
    }
    found.xms = xms_find();
    if (found.xms) {
        found.extended_kb = xms(XMS_LARGEST_FREE, 0).ax;
    } else if (!vcpi_road) {
        found.extended_kb = bios_extended_kb();
    }
    return found;
}

// The figures the checks compare and the refusals name, in whole KB: what DOS gave the program
// (from its PSP on, rounded down), and what a run needs there wherever DOS loads it (the loader's
// part, the most that the gap up to the next page can be, the pages; rounded up). Where one is at
// least the other the run has its memory, so a refusal's figures hold on any machine.
uint32_t conventional_found_kb(const Found& found) {
    return (found.top - linear_base()) / KB;
}

uint32_t conventional_needed_kb() {
    constexpr uint32_t PARAGRAPH = 16;
    return kilobytes(linear(low_end) - linear_base() + PAGE - PARAGRAPH + needed_pages() * PAGE);
}

// An extended block need not start on a page: one page more than the run needs.
uint32_t extended_needed_kb() {
    return (needed_pages() + 1) * PAGE / KB;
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

// The refusal where no memory is large enough: what each road needs, and what was found.
[[noreturn]] void refuse_memory(const Found& found, uint32_t server_kb) {
    Line line = {};
    add(line, "lens: needs ");
    add_number(line, conventional_needed_kb());
    add(line, " KB below 1 MB or ");
    add_number(line, extended_needed_kb());
    add(line, " KB of extended memory; ");
    add_number(line, conventional_found_kb(found));
    add(line, " KB below 1 MB and ");
    if (vcpi_road) {
        if (found.xms) {
            add_number(line, found.extended_kb);
            add(line, " KB of XMS memory and ");
        } else {
            add(line, "no XMS driver and ");
        }
        add_number(line, server_kb);
        add(line, " KB of the VCPI server's pages");
    } else if (found.extended_kb) {
        add_number(line, found.extended_kb);
        add(line, found.xms ? " KB of extended memory (XMS)" : " KB of extended memory");
    } else {
        add(line, found.xms ? "no free extended memory (XMS)" : "no extended memory");
    }
    add(line, " found");
    refuse(line);
}

// Under VCPI: the XMS block or the server's own pages, whichever is larger (a manager that keeps
// a pool of its own leaves little to XMS), where it is large enough; else conventional memory,
// page by page at the physical addresses the server gives for it.
bool take_under_vcpi(const Found& found) {
    uint32_t need = needed_pages();
    uint32_t free_pages = vcpi_free_pages();
    uint32_t xms_kb = found.xms ? found.extended_kb : 0;
    if (xms_kb >= extended_needed_kb() && xms_kb / 4 >= free_pages) {
        take_xms(found.extended_kb);
        vcpi_pool.runs[0] = {pool_start, pool_pages};
        vcpi_pool.count = 1;
        vcpi_pool.pages = pool_pages;
        return true;
    }
    if (free_pages >= need) {
        road = Road::server;
        if (vcpi_take_pages(free_pages) >= need) {
            pool_pages = vcpi_pool.pages;
            return true;
        }
        vcpi_release_pages();
        road = Road::none;
    }
    if (conventional_found_kb(found) < conventional_needed_kb()) {
        refuse_memory(found, free_pages * PAGE / KB);
    }
    road = Road::conventional;
    for (uint32_t page = found.conventional_start; page < found.conventional_end; page += PAGE) {
        if (!vcpi_take_physical(page)) {
            break;
        }
    }
    pool_pages = vcpi_pool.pages;
    return pool_pages >= need;
}

[[noreturn]] void refuse_low_part(const Found& found) {
    Line line = {};
    add(line, "lens: needs ");
    add_number(line, kilobytes(linear(low_end) - linear_base()));
    add(line, " KB below 1 MB to start; ");
    add_number(line, conventional_found_kb(found));
    add(line, " KB found");
    refuse(line);
}

void check_low_part(const Found& found) {
    if (conventional_found_kb(found) < kilobytes(linear(low_end) - linear_base())) {
        refuse_low_part(found);
    }
}

void choose_memory() {
    Found found = find_memory();
    check_low_part(found);
    if (vcpi_road) {
        if (!take_under_vcpi(found)) {
            refuse("lens: the conventional memory lies in more pieces than the loader can map");
        }
        return;
    }
    if (found.extended_kb >= extended_needed_kb()) {
        if (found.xms) {
            take_xms(found.extended_kb);
            return;
        }
        if (!a20_enable()) {
            refuse("lens: cannot enable the A20 line to reach extended memory");
        }
        road = Road::bios;
        pool_start = MEGABYTE;
        pool_pages = found.extended_kb / 4;
        return;
    }
    if (conventional_found_kb(found) < conventional_needed_kb()) {
        refuse_memory(found, 0);
    }
    road = Road::conventional;
    pool_start = found.conventional_start;
    pool_pages = (found.conventional_end - found.conventional_start) / PAGE;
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
    dpmi_road = dpmi_present();
    vcpi_road = !dpmi_road && vcpi_present();
    if (protection_enabled() && !vcpi_road && !dpmi_road) {
        refuse(
            "lens: the processor runs DOS in virtual-8086 mode, under a memory manager without "
            "VCPI; start DOS without it");
    }
    if (!fpu_present()) {
        refuse("lens: needs a floating-point unit (a 387, or a 486DX or later)");
    }
    if (!vga_present()) {
        refuse("lens: needs a VGA for its 320 x 200 mode of 256 colours; this display is not one");
    }
    dos_handover.idt_pointer = linear(&low_idt_pointer);
    dos_handover.trip_registers = linear(trip_registers);
    dos_handover.transfer_buffer = linear(transfer_buffer);
    dos_handover.psp_segment = static_cast<uint16_t>(linear_base() >> 4);
    // The PSP's word at offset 2Ch, which a DPMI host turns into a selector.
    __asm__("mov 0x2C, %0" : "=r"(dos_handover.environment_segment));
    transfer_segment = static_cast<uint16_t>(linear(transfer_buffer) >> 4);
    if (dpmi_road) {
        Found found = {};
        found.top = conventional_top();
        check_low_part(found);
        dos_handover.heap_end = dpmi_enter((pages(image_bytes()) + pages(HEAP_NEED)) * PAGE);
        return;
    }
    choose_memory();
    uint32_t tables = table_pages(pool_pages);
    page_directory = (linear(page_space) + PAGE - 1) & ~(PAGE - 1);
    if (vcpi_road) {
        vcpi_prepare(tables);
    }
    dos_handover.heap_end = image_address() + (pool_pages - tables) * PAGE;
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
    uint32_t window_entry = page_directory + PAGE + 4 * VCPI_WINDOW_ENTRY;
    for (uint32_t k = 0; k < tables; ++k) {
        poke(window_entry, vcpi_pool_page(k) | PRESENT_WRITABLE);
        __asm__ volatile("mov %%cr3, %%eax; mov %%eax, %%cr3" : : : "eax", "memory");
        fill(VCPI_WINDOW, ENTRIES, 0, 0);
        uint32_t first = k * ENTRIES;
        uint32_t count = mapped - first < ENTRIES ? mapped - first : ENTRIES;
        for (uint32_t i = 0; i < count; ++i) {
            poke(VCPI_WINDOW + 4 * i, vcpi_pool_page(tables + first + i) | PRESENT_WRITABLE);
        }
    }
    poke(window_entry, 0);
    __asm__ volatile("mov %%cr3, %%eax; mov %%eax, %%cr3" : : : "eax", "memory");
    copy_to(image_address(), image_stored, image_file_bytes());
}

}  // namespace

void boot_map_memory() {
    if (dpmi_road) {
        copy_to(image_address(), image_stored, image_file_bytes());
    } else if (vcpi_road) {
        map_through_window();
    } else {
        map_directly();
    }
}
