// The memory and string functions. The compiler calls memcpy and memset by itself too, for copies
// and fills of records and arrays.
#include <string.h>

#include <stdint.h>

extern "C" {

// Four bytes a step, then the rest: the renderer copies 105-byte rows.
void* memcpy(void* target, const void* source, size_t count) {
    void* to = target;
    size_t words = count / 4;
    size_t rest = count % 4;
    __asm__ volatile("cld; rep movsl; mov %3, %%ecx; rep movsb"
                     : "+D"(to), "+S"(source), "+c"(words)
                     : "r"(rest)
                     : "memory");
    return target;
}

void* memset(void* target, int value, size_t count) {
    void* to = target;
    __asm__ volatile("cld; rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return target;
}

size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length]) {
        ++length;
    }
    return length;
}

int strncmp(const char* a, const char* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y || x == 0) {
            return x - y;
        }
    }
    return 0;
}
}
