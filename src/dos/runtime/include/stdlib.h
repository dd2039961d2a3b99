// Heap allocation from the memory the loader mapped for the program, and the exit.
#pragma once

#include <stddef.h>

extern "C" {
void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void free(void* block);
// Flushes and closes every open stream, then ends the program with `status` (its low 8 bits).
[[noreturn]] void exit(int status);
}
