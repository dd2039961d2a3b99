// Small pieces shared by the command lines of lens and lens-prepare.
#pragma once

namespace command_line {

// When argv[*i] is option `name`, given as `--name=value` or as `--name value`, stores its value
// (null when the value is missing at the end of the line), moves *i past what it took and returns
// true; otherwise returns false and changes nothing.
bool option_value(const char* name, int argc, const char* const* argv, int* i, const char** value);

// Writes what the user asked to see (help, a version, a summary) to standard output and returns the
// exit status: 0, or 1 with one line on standard error, headed `program`, when the text did not
// reach the stream (a full disk, a reader that has gone).
int print_asked_for(const char* program, const char* text);

}  // namespace command_line
