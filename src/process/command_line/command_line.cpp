/*
 * Matches a named option at the caller's position in argv, and prints requested text, turning a
 * failed write into exit status 1.
 */
#include "process/command_line/command_line.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace command_line {

bool option_value(const char* name, int argc, const char* const* argv, int* i, const char** value) {
    size_t length = strlen(name);
    const char* arg = argv[*i];
    if (strncmp(arg, name, length) != 0) {
        return false;
    }
    // `--name=` yields an empty value, not null.
    if (arg[length] == '=') {
        *value = arg + length + 1;
        return true;
    }
    // A longer option sharing the prefix is no match: `--output` tested for `--out` has 'p' here.
    if (arg[length] != '\0') {
        return false;
    }
    *value = *i + 1 < argc ? argv[++*i] : nullptr;
    return true;
}

int print_asked_for(const char* program, const char* text) {
    // Text may sit in the buffer after fputs, so only the flush shows a failed write.
    if (fputs(text, stdout) == EOF || fflush(stdout) != 0) {
        fprintf(stderr, "%s: cannot write to standard output: %s\n", program, strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace command_line
