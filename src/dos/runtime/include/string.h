// The memory and string functions of the DOS runtime.
#pragma once

#include <stddef.h>

extern "C" {
void* memcpy(void* target, const void* source, size_t count);
void* memset(void* target, int value, size_t count);
size_t strlen(const char* text);
int strncmp(const char* a, const char* b, size_t count);
// The words for an errno value (errno.h).
char* strerror(int number);
}
