// The host's part of the command line: `lens [host options] [--] [picture] [ignored...]`.
// Host options come first and are taken off before the program sees its command line, as GUI
// toolkits do with theirs; the first argument that is not an option, or `--`, ends them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace host {

struct Options {
    bool headless = false;
    uint64_t frames = 0;  // 0: no frame limit; N: the left button is down from the N-th poll on
    std::vector<char*> program_args;  // argv[0], then what follows the host options
};

enum class ParseStatus { run, help, version, usage_error };

struct ParseResult {
    ParseStatus status = ParseStatus::run;
    std::string error;  // one line, for usage_error
};

ParseResult parse_options(int argc, char** argv, Options* options);
std::string usage_text();
std::string version_text();

}  // namespace host
