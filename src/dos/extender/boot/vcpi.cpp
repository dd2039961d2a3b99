/*
 * Finds a VCPI server through interrupt 67h and builds what the first switch to protected mode
 * needs. The pool in vcpi_pool must be filled before vcpi_prepare runs, because the image's page
 * tables come from its first pages. Page entries and CR3 take physical addresses, which may differ
 * from the linear ones DOS sees in virtual-8086 mode, so low pages are translated by the server
 * first.
 */
#include "dos/extender/boot/vcpi.h"

#include "dos/extender/boot.h"
#include "dos/extender/boot/vcpi_pages.h"

namespace {

// The expanded-memory manager's device name, in its driver's header at the vector's segment:
// "EMMXXXX0", or "EMMQXXX0" where its expanded memory is off (NOEMS), which leaves VCPI on. The two
// differ only in their fourth letter.
constexpr uint8_t EMM = 0x67;
constexpr uint16_t EMM_NAME_OFFSET = 0x0A;
constexpr char EMM_NAME[] = "EMMXXXX0";
constexpr uint16_t EMM_NAME_VARIANT = 3;
constexpr char EMM_NAME_NOEMS = 'Q';
constexpr uint16_t VCPI_PRESENT = 0xDE00;
constexpr uint16_t VCPI_INTERFACE = 0xDE01;
constexpr uint16_t VCPI_PHYSICAL_ADDRESS = 0xDE06;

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
    // The terminating zero is left out, so eight characters are compared; at index 3 both X and Q
    // pass.
    for (uint16_t i = 0; i < sizeof EMM_NAME - 1; ++i) {
        uint8_t c;
        __asm__ volatile("pushw %%es; mov %1, %%es; movb %%es:(%2), %0; popw %%es"
                         : "=q"(c)
                         : "r"(segment), "r"(static_cast<uint32_t>(EMM_NAME_OFFSET + i)));
        bool variant = i == EMM_NAME_VARIANT && c == static_cast<uint8_t>(EMM_NAME_NOEMS);
        if (c != static_cast<uint8_t>(EMM_NAME[i]) && !variant) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Some servers answer only with CX = 0 and DI = 0012h while DOS still runs in real mode.
bool vcpi_present() {
    // Interrupt 67h is raised only once the manager's name is found, since without a manager its
    // vector may lead anywhere.
    if (!emm_present()) {
        return false;
    }
    uint16_t ax = VCPI_PRESENT;
    uint16_t cx = 0;
    uint16_t di = 0x12;
    __asm__ volatile("int $0x67" : "+a"(ax), "+c"(cx), "+D"(di) : : "bx", "dx", "cc", "memory");
    return (ax >> 8) == 0;
}

namespace {

uint32_t physical(uint32_t linear_address) {
    uint16_t ax = VCPI_PHYSICAL_ADDRESS;
    // The server takes a page number, not an address: 12345h gives page 12h.
    uint16_t cx = static_cast<uint16_t>(linear_address / PAGE);
    uint32_t edx;
    __asm__ volatile("int $0x67" : "+a"(ax), "+c"(cx), "=d"(edx) : : "cc", "memory");
    if ((ax >> 8) != 0) {
        refuse("lens: the VCPI server gave no physical address for its own first megabyte");
    }
    return edx & ~(PAGE - 1);
}

}  // namespace

bool vcpi_take_physical(uint32_t linear_address) {
    return page_runs_add(vcpi_pool, physical(linear_address));
}

void vcpi_prepare(uint32_t tables) {
    uint32_t first_table = page_directory + PAGE;
    uint32_t* directory = low_pointer(page_directory);
    uint32_t* table = low_pointer(first_table);
    // Entries that neither the server nor the loop below fills stay not present.
    for (uint32_t i = 0; i < ENTRIES; ++i) {
        directory[i] = 0;
        table[i] = 0;
    }
    uint16_t ax = VCPI_INTERFACE;
    uint16_t di = 0;
    uint16_t si = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(vcpi_descriptors));
    uint32_t entry;
    // ES:DI points at the first table, whose page alignment loses nothing in the shift by 4, and
    // DS:SI at the room for the three descriptors.
    __asm__ volatile("pushw %%es; mov %4, %%es; int $0x67; popw %%es"
                     : "+a"(ax), "=b"(entry), "+D"(di), "+S"(si)
                     : "r"(static_cast<uint16_t>(first_table >> 4))
                     : "cx", "dx", "cc", "memory");
    // The server moves DI past the entries it filled, 4 bytes each. DI = 0FFCh means 1023 entries,
    // which still leaves the last one for the window; 1000h would have taken it and is refused.
    if ((ax >> 8) != 0 || di / 4 > VCPI_WINDOW_ENTRY) {
        refuse("lens: the VCPI server refused its interface");
    }
    vcpi_entry = entry;
    directory[0] = physical(first_table) | PRESENT_WRITABLE;
    // One directory entry covers 4 MB, so an image at 00800000h would start at entry 2.
    uint32_t first =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image_start)) / (PAGE * ENTRIES);
    // The pool must hold at least this many pages; they are only linked here, and their contents
    // are not written.
    for (uint32_t k = 0; k < tables; ++k) {
        directory[first + k] = vcpi_pool_page(k) | PRESENT_WRITABLE;
    }
    vcpi_switch.cr3 = physical(page_directory);
    vcpi_switch.gdt_pointer = linear(&gdt_pointer);
    vcpi_switch.idt_pointer = linear(&low_idt_pointer);
    vcpi_switch.ldt = 0;
    vcpi_switch.task = TASK_STATE;
    // An offset is enough, as CODE16 starts at the loader's segment.
    vcpi_switch.eip = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&vcpi_mapping));
    vcpi_switch.cs = CODE16;
    vcpi_switch_address = linear(&vcpi_switch);
}
