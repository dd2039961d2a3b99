// The runtime's start: what the loader found, the heap, the streams, and main's command line
// from the PSP.
//
// PSP, per DOS: offset 80h the length of the command tail, 81h the tail itself, ended by a
// carriage return (the environment's segment, at offset 2Ch, comes from the loader, which read it
// before a DPMI host put a selector there). The environment is a run of "NAME=value" strings, each
// ended by a zero byte, with an empty one after the last; since DOS 3.0 a word and the program's
// own path follow.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "dos/extender/real_mode.h"
#include "dos/runtime/environment.h"
#include "dos/runtime/runtime.h"

int dos_argc;
char** dos_argv;
cpu_regs* dos_trip_registers;
uint8_t* dos_transfer_buffer;
uint16_t dos_psp_segment;

namespace {

constexpr size_t PSP_TAIL_LENGTH = 0x80;
constexpr size_t PSP_TAIL = 0x81;
constexpr size_t TAIL_BYTES = 127;
constexpr int MAX_ARGUMENTS = 64;

char tail[TAIL_BYTES + 1];
char* arguments[MAX_ARGUMENTS + 1];

const uint8_t* linear(uint32_t address) {
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
}

const uint8_t* psp() {
    return linear(uint32_t{dos_psp_segment} << 4);
}

uint16_t environment_segment;

const char* environment() {
    return reinterpret_cast<const char*>(linear(uint32_t{environment_segment} << 4));
}

// The program's path after the environment's strings, or an empty name before DOS 3.0.
const char* program_path() {
    const char* entry = environment();
    while (*entry) {
        entry += strlen(entry) + 1;
    }
    const char* count = entry + 1;
    return count[0] || count[1] ? count + 2 : entry;
}

bool separator(char c) {
    return c == ' ' || c == '\t';
}

void split_command_tail() {
    const uint8_t* block = psp();
    size_t length = block[PSP_TAIL_LENGTH] < TAIL_BYTES ? block[PSP_TAIL_LENGTH] : TAIL_BYTES;
    memcpy(tail, block + PSP_TAIL, length);
    tail[length] = 0;
    int count = 0;
    arguments[count++] = const_cast<char*>(program_path());
    char* next = tail;
    while (count < MAX_ARGUMENTS) {
        while (separator(*next)) {
            ++next;
        }
        if (*next == 0 || *next == '\r') {
            break;
        }
        arguments[count++] = next;
        while (*next && *next != '\r' && !separator(*next)) {
            ++next;
        }
        if (*next == 0) {
            break;
        }
        *next++ = 0;
    }
    arguments[count] = 0;
    dos_argc = count;
    dos_argv = arguments;
}

}  // namespace

const char* dos_environment_value(const char* name) {
    size_t length = strlen(name);
    for (const char* entry = environment(); *entry; entry += strlen(entry) + 1) {
        if (strncmp(entry, name, length) == 0 && entry[length] == '=') {
            return entry + length + 1;
        }
    }
    return 0;
}

bool dos_environment_number(const char* name, uint32_t* value) {
    const char* text = dos_environment_value(name);
    if (!text) {
        return true;
    }
    if (*text == 0) {
        return false;
    }
    uint32_t number = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9' || __builtin_mul_overflow(number, 10u, &number) ||
            __builtin_add_overflow(number, static_cast<uint32_t>(*text - '0'), &number)) {
            return false;
        }
    }
    *value = number;
    return true;
}

void dos_refuse_setting(const char* name, const char* what) {
    constexpr size_t SHOWN = 60;  // of the value, at most
    char line[200];
    size_t length = 0;
    auto add = [&](const char* text, size_t most) {
        for (size_t i = 0; text[i] && i < most && length < sizeof line - 1; ++i) {
            line[length++] = text[i];
        }
    };
    const char* value = dos_environment_value(name);
    add("lens: ", SHOWN);
    add(name, SHOWN);
    add(" ", SHOWN);
    add(what, sizeof line);
    add(", not '", SHOWN);
    add(value ? value : "", SHOWN);
    add("'", SHOWN);
    line[length] = 0;
    dos_refuse(line);
}

void dos_runtime_start(const DosHandover* handover) {
    dos_trip_registers = reinterpret_cast<cpu_regs*>(handover->trip_registers);
    dos_transfer_buffer = reinterpret_cast<uint8_t*>(handover->transfer_buffer);
    dos_psp_segment = handover->psp_segment;
    environment_segment = handover->environment_segment;
    dos_heap_start_up(handover->heap_end);
    dos_streams_start_up();
    split_command_tail();
}
