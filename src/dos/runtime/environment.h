// The program's environment and command line, as DOS hands them over in the PSP.
#pragma once

// The value of the environment variable `name` (as DOS stores names: in capitals), or null.
const char* dos_environment_value(const char* name);
