// VCPI, the interface through which an expanded-memory manager (EMM386 and its kin, on interrupt
// 67h with AH = DEh) lets a program enter protected mode while it runs DOS in virtual-8086 mode:
// DE00h answers AH = 0 where it is there; DE01h fills the first page table and three descriptors
// of the server's, and gives its protected-mode entry; DE06h gives the physical address of a page
// below 1 MB; DE03h counts the server's free 4 KB pages, DE04h gives one (its physical address)
// and DE05h takes it back; DE0Ch switches (trip.S).
#pragma once

#include <stdint.h>

#include "dos/extender/boot/low.h"
#include "dos/extender/boot/page_runs.h"

// The first page table's last entry, which maps the window through which the page tables above
// 1 MB are written once paging is on.
constexpr uint32_t VCPI_WINDOW_ENTRY = ENTRIES - 1;
constexpr uint32_t VCPI_WINDOW = VCPI_WINDOW_ENTRY * PAGE;

// Whether a VCPI server answers.
bool vcpi_present();
// Adds the page at `linear_address` below 1 MB (as DOS sees it) to vcpi_pool by its physical
// address; false where the runs are all in use.
bool vcpi_take_physical(uint32_t linear_address);
// Fills the page directory at page_directory: its first table from the server, then the pool's
// first `tables` pages as tables for the image's address; and the first switch's record.
void vcpi_prepare(uint32_t tables);
