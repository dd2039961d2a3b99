// The host's part of the command line: `lens [host options] [--] [picture] [ignored...]`.
// Host options come first and are taken off before the program sees its command line, as GUI
// toolkits do with theirs; the first argument that is not an option, or `--`, ends them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace hosts {

constexpr uint32_t DEFAULT_SCALE = 3;
constexpr uint32_t MAX_SCALE = 16;
// The refresh rate of the VGA's 320 x 200 modes, rounded: the lens moves at the speed it had there.
constexpr uint32_t DEFAULT_FPS = 70;
constexpr uint32_t MAX_FPS = 1000;
constexpr uint32_t DEFAULT_RECORD_SCALE = 1;
// `--record -`: raw frames on standard output rather than a GIF file.
constexpr const char* RECORD_TO_STDOUT = "-";

struct Options {
    bool headless = false;
    uint64_t frames = 0;  // 0: no frame limit; N: the left button is down from the N-th poll on
    // The window's.
    uint32_t scale = DEFAULT_SCALE;  // starting size: the shown shape times this
    bool fullscreen = false;
    uint32_t fps = DEFAULT_FPS;  // frames (mouse polls) a second; 0: as fast as the machine draws
    bool square_pixels = false;  // 320 x 200 shown 1:1 rather than in the monitor's 4:3
    bool renderer = false;       // through SDL's renderer even where the window has a surface
    // The recording's: a GIF file, or RECORD_TO_STDOUT; empty for none.
    std::string record;
    uint32_t record_scale =
        DEFAULT_RECORD_SCALE;         // the recording's size: the shown shape times this
    std::vector<char*> program_args;  // argv[0], then what follows the host options
};

enum class ParseStatus { run, help, version, usage_error };

// What kind of usage error a command line has, for whoever tells them apart without reading the
// line that says it.
enum class UsageError {
    none,
    unknown_option,        // not an option of lens's
    bad_value,             // an option's value missing, or not one it takes
    does_nothing_here,     // an option that the others given leave without a use
    needs_another_option,  // an option that works only with another one
};

struct ParseResult {
    ParseStatus status = ParseStatus::run;
    std::string error;  // one line, for usage_error
    UsageError kind = UsageError::none;
    std::string option;  // the option at fault, as far as it names one
};

ParseResult parse_options(int argc, char** argv, Options* options);
std::string usage_text();
std::string version_text();

}  // namespace hosts
