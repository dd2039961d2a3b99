// The program's environment and command line, as DOS hands them over in the PSP.
#pragma once

#include <stdint.h>

// The value of the environment variable `name` (as DOS stores names: in capitals), or null.
const char* dos_environment_value(const char* name);
// The value of `name` as a decimal number, or `otherwise` where it is not set or not a number.
uint32_t dos_environment_number(const char* name, uint32_t otherwise);
