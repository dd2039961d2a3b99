// Pages kept as runs of consecutive physical pages, whichever order they come in: a page that
// continues the last run at either end joins it, so pages handed out in rising or in falling order
// both make one run.
#pragma once

#include <stdint.h>

struct PageRun {
    uint32_t start;  // physical address of the lowest page
    uint32_t pages;
};

template <uint16_t CAPACITY>
struct PageRuns {
    PageRun runs[CAPACITY];
    uint16_t count;
    uint32_t pages;
};

// Adds the 4 KB page at `address`; false, with nothing changed, where it would start a run beyond
// the last one there is room for.
template <uint16_t CAPACITY>
bool page_runs_add(PageRuns<CAPACITY>& pool, uint32_t address) {
    constexpr uint32_t PAGE_BYTES = 4096;
    if (pool.count > 0) {
        PageRun& last = pool.runs[pool.count - 1];
        if (last.start + last.pages * PAGE_BYTES == address) {
            ++last.pages;
            ++pool.pages;
            return true;
        }
        if (address + PAGE_BYTES == last.start) {
            last.start = address;
            ++last.pages;
            ++pool.pages;
            return true;
        }
    }
    if (pool.count == CAPACITY) {
        return false;
    }
    pool.runs[pool.count++] = {address, 1};
    ++pool.pages;
    return true;
}

// The physical address of the pool's page `index`, counted through the runs in order; 0 past the
// end.
template <uint16_t CAPACITY>
uint32_t page_runs_page(const PageRuns<CAPACITY>& pool, uint32_t index) {
    for (uint16_t r = 0; r < pool.count; ++r) {
        if (index < pool.runs[r].pages) {
            return pool.runs[r].start + index * 4096;
        }
        index -= pool.runs[r].pages;
    }
    return 0;
}
