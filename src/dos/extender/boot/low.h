// What the loader's 16-bit C++ shares: the sizes of paging, addresses in this part of the file
// as linear addresses and back, and the one-line refusal.
#pragma once

#include <stdint.h>

constexpr uint32_t PAGE = 4096;
constexpr uint32_t ENTRIES = 1024;  // page-table and page-directory entries a page
constexpr uint32_t PRESENT_WRITABLE = 3;
constexpr uint32_t KB = 1024;

// The linear address of this part's segment (CS * 16, in real mode).
inline uint32_t linear_base() {
    uint16_t segment;
    __asm__("mov %%cs, %0" : "=r"(segment));
    return uint32_t{segment} << 4;
}

inline uint32_t linear(const void* object) {
    return linear_base() + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
}

inline uint32_t* low_pointer(uint32_t linear_address) {
    return reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(linear_address - linear_base()));
}

// A refusal's line, built from text and numbers.
struct Line {
    char text[160];
    uint16_t length;
};

void add(Line& line, const char* text);
void add_number(Line& line, uint32_t value);
// Writes the line and CR LF to standard error and ends the program with status 1.
[[noreturn]] void refuse(Line& line);
[[noreturn]] void refuse(const char* text);
