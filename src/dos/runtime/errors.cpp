// errno and its words, and the DOS error codes (int 21h, AX after the carry flag) behind it:
// 02h file not found, 03h path not found, 04h no handle left, 05h access denied, 50h file exists.
#include <errno.h>
#include <string.h>

#include "dos/runtime/runtime.h"

int errno = 0;

namespace {

struct Reason {
    int number;
    const char* words;
};

// Worded as on Linux, so that a line reads the same on both.
constexpr Reason REASONS[] = {
    {ENOENT, "No such file or directory"},
    {EIO, "Input/output error"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EEXIST, "File exists"},
    {EMFILE, "Too many open files"},
    {ENOSPC, "No space left on device"},
};

}  // namespace

int dos_error_number(uint16_t dos_error) {
    switch (dos_error) {
        case 0x02:
        case 0x03:
            return ENOENT;
        case 0x04:
            return EMFILE;
        case 0x05:
            return EACCES;
        case 0x50:
            return EEXIST;
        default:
            return EIO;
    }
}

extern "C" char* strerror(int number) {
    for (const Reason& reason : REASONS) {
        if (reason.number == number) {
            return const_cast<char*>(reason.words);
        }
    }
    return const_cast<char*>("Unknown error");
}
