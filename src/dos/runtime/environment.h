// The program's environment and command line, as DOS hands them over in the PSP.
#pragma once

#include <stdint.h>

// The value of the environment variable `name` (as DOS stores names: in capitals), or null.
const char* dos_environment_value(const char* name);
// The value of `name` as a whole decimal number of 32 bits into *value: true where it is one, and
// where it is not set (*value unchanged); false for anything else (a sign, a space, another
// character, nothing, or a number too large).
bool dos_environment_number(const char* name, uint32_t* value);
