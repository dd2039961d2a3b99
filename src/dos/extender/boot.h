// What the part of LENS.COM below 1 MB shares between its pieces: the loader (loader.S), its
// checks and memory (boot.cpp) and the real-mode side of the trips (trip.S). Addresses in this
// part are offsets in the segment DOS loaded the file into, which is also their real-mode segment.
#pragma once

#include <stdint.h>

#include "dos/extender/real_mode.h"
#include "dos/extender/selectors.h"

extern "C" {
// lens.ld: the end of this part's memory; the image's bytes in the file; the image's range at
// its own address (above the first 4 MB, mapped by paging).
extern uint8_t low_end[];
extern uint8_t image_stored[];
extern uint8_t image_file_size[];
extern uint8_t image_start[];
extern uint8_t image_end[];

// trip.S: the register record and the transfer buffer of the trips; room for the page directory
// and the first page table on a page boundary; and what the trips need to know at run time.
extern uint8_t trip_registers[32];
extern uint8_t transfer_buffer[DOS_TRANSFER_BYTES];
extern uint8_t page_space[3 * 4096];
extern uint32_t page_directory;  // linear, a page boundary within page_space
extern uint16_t transfer_segment;
extern uint16_t gdt_pointer[3];
// The image's interrupt table as a VCPI switch loads it, filled by the image's entry.
extern uint16_t low_idt_pointer[3];

// VCPI: whether the switches go through the server, its three descriptors in the GDT, its entry
// (offset; the first of those descriptors is its code), and the switch's record, by address.
struct VcpiSwitch {
    uint32_t cr3;
    uint32_t gdt_pointer;  // linear addresses of the two 6-byte table pointers
    uint32_t idt_pointer;
    uint16_t ldt;
    uint16_t task;
    uint32_t eip;
    uint16_t cs;
} __attribute__((packed));
extern uint8_t vcpi_road;
extern uint8_t vcpi_descriptors[24];
extern uint32_t vcpi_entry;
extern VcpiSwitch vcpi_switch;
extern uint32_t vcpi_switch_address;
// loader.S: where the first switch arrives.
extern uint8_t vcpi_mapping[];

// What the image's start receives (its linear address in EBX).
extern DosHandover dos_handover;

// Refuses a machine the program cannot run on, in one line, or chooses its memory and fills
// dos_handover. Real mode.
void boot_check_machine();
// Builds the page tables and copies the image into its memory. 16-bit protected mode, FS flat.
void boot_map_memory();
// Giving the memory back at the program's end is boot/taken_memory.h's boot_release_memory.
}
