// Byte-wide I/O port access, straight from the code that runs, in real or protected mode.
#pragma once

#include <stdint.h>

inline uint8_t dos_port_in(uint16_t port) {
    uint8_t value;
    __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void dos_port_out(uint16_t port, uint8_t value) {
    __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}
