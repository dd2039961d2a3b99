// The program's memory under VCPI (vcpi.h): the server's free 4 KB pages counted (DE03h), taken
// one by one (DE04h gives a page's physical address) and given back (DE05h), or an XMS block in
// their place.
#pragma once

#include <stdint.h>

#include "dos/extender/boot/low.h"
#include "dos/extender/boot/page_runs.h"

// The pool, as runs of consecutive physical pages: one XMS block, or the pages the server gave,
// which come in rising or falling order. A page that would start a run beyond the last is not
// taken.
constexpr uint16_t VCPI_RUNS = 64;
using VcpiPool = PageRuns<VCPI_RUNS>;
extern VcpiPool vcpi_pool;

uint32_t vcpi_free_pages();
// Takes up to `wanted` of the server's pages into vcpi_pool; gives the count taken.
uint32_t vcpi_take_pages(uint32_t wanted);
// Gives the pages of vcpi_pool back to the server, in real or virtual-8086 mode.
void vcpi_release_pages();
// The physical address of the pool's page `index`.
uint32_t vcpi_pool_page(uint32_t index);
