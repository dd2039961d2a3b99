// The VCPI server's pages as the program's memory (vcpi_pages.h). Nothing here refuses: a page the
// server will not give ends the taking, and the caller judges the count.
#include "dos/extender/boot/vcpi_pages.h"

namespace {

constexpr uint16_t VCPI_FREE_PAGES = 0xDE03;
constexpr uint16_t VCPI_ALLOCATE_PAGE = 0xDE04;
constexpr uint16_t VCPI_FREE_PAGE = 0xDE05;

}  // namespace

VcpiPool vcpi_pool;

uint32_t vcpi_free_pages() {
    uint16_t ax = VCPI_FREE_PAGES;
    uint32_t edx = 0;
    __asm__ volatile("int $0x67" : "+a"(ax), "+d"(edx) : : "cc", "memory");
    // An error counts as no free pages.
    return (ax >> 8) == 0 ? edx : 0;
}

namespace {

// The address is stored even on failure, so it means something only when the result is true.
bool allocate_page(uint32_t* address) {
    uint16_t ax = VCPI_ALLOCATE_PAGE;
    uint32_t edx;
    __asm__ volatile("int $0x67" : "+a"(ax), "=d"(edx) : : "cc", "memory");
    *address = edx & ~(PAGE - 1);
    return (ax >> 8) == 0;
}

void free_page(uint32_t address) {
    uint16_t ax = VCPI_FREE_PAGE;
    __asm__ volatile("int $0x67" : "+a"(ax) : "d"(address) : "cc", "memory");
}

}  // namespace

uint32_t vcpi_take_pages(uint32_t wanted) {
    // Pages already in the pool count towards the total wanted.
    while (vcpi_pool.pages < wanted) {
        uint32_t address;
        if (!allocate_page(&address)) {
            break;
        }
        // A page the runs cannot record goes back at once, because vcpi_release_pages would never
        // find it.
        if (!page_runs_add(vcpi_pool, address)) {
            free_page(address);
            break;
        }
    }
    return vcpi_pool.pages;
}

// Walks each run upwards: a run of 3 pages from 00110000h frees 00110000h, 00111000h and
// 00112000h. Only for pages the server gave, not for an XMS block in the pool.
void vcpi_release_pages() {
    for (uint16_t r = 0; r < vcpi_pool.count; ++r) {
        for (uint32_t i = 0; i < vcpi_pool.runs[r].pages; ++i) {
            free_page(vcpi_pool.runs[r].start + i * PAGE);
        }
    }
    // With the pool emptied, a second call frees nothing.
    vcpi_pool.count = 0;
    vcpi_pool.pages = 0;
}

uint32_t vcpi_pool_page(uint32_t index) {
    return page_runs_page(vcpi_pool, index);
}
