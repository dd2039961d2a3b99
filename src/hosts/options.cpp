/*
 * Turns the command line into Options and builds the help and version texts. parse_options walks
 * the arguments from the left and hands each option to take_option, which tries the two tables
 * first and then --frames and --record. What matters for the options taken together is gathered in
 * Given on the way and judged by check_together once the walk is over, so their order does not
 * matter. A usage error stops the parse at once and goes back as a ParseResult for the caller to
 * print. The arguments left over become the program's own command line.
 */
#include "hosts/options.h"

#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "process/command_line/command_line.h"
#include "process/files/output_file.h"

namespace hosts {
namespace {

using command_line::option_value;

// Takes decimal digits alone, with no sign, space or suffix, and leaves the value untouched when
// it refuses. The first test is what refuses an empty text, which the loop would pass as 0.
bool parse_count(const char* text, uint64_t* value) {
    if (*text < '0' || *text > '9') {
        return false;
    }
    uint64_t result = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        unsigned digit = static_cast<unsigned>(*c - '0');
        // Tested before multiplying, so that the sum cannot wrap. UINT64_MAX is
        // 18446744073709551615: after 1844674407370955161 a last digit 5 gives exactly that and
        // passes, while for a 6 the bound drops to 1844674407370955160 and the number is refused.
        if (result > (UINT64_MAX - digit) / 10) {
            return false;
        }
        result = result * 10 + digit;
    }
    *value = result;
    return true;
}

// A usage error of `kind`, at `option` as the user gave it, said in `message`.
ParseResult error(UsageError kind, std::string option, std::string message) {
    return {ParseStatus::usage_error, std::move(message), kind, std::move(option)};
}

// Reads a whole number from `low` to `high` into `value`; an empty result means it was one.
std::string parse_ranged(const char* name, const char* text, uint32_t low, uint32_t high,
                         uint32_t* value) {
    std::string range = std::to_string(low) + " to " + std::to_string(high);
    if (!text) {
        return std::string(name) + " needs a whole number from " + range;
    }
    uint64_t number = 0;
    // The bounds are checked in 64 bits, before the cast: 4294967297 would otherwise narrow to 1
    // and pass as a scale.
    if (!parse_count(text, &number) || number < low || number > high) {
        return std::string(name) + " needs a whole number from " + range + ", not '" + text + "'";
    }
    *value = static_cast<uint32_t>(number);
    return {};
}

// The case of the ending is ignored, and something must stand before it: "a.gif" has length 5 and
// passes, ".gif" has 4 and does not.
bool names_gif(const char* path) {
    size_t length = strlen(path);
    return length > 4 && strcasecmp(path + length - 4, ".gif") == 0;
}

// A device or a FIFO takes the GIF whatever its name, as /dev/null or a pipe to another program.
bool names_device_or_fifo(const char* path) {
    struct stat status = {};
    // stat follows links, so a link to a device counts too; a name that does not exist yet does
    // not.
    return stat(path, &status) == 0 &&
           (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) || S_ISFIFO(status.st_mode));
}

// The options that take no value, and the whole numbers that take one within bounds. Those that
// only the window uses are refused with --headless.
struct Switch {
    const char* name;
    bool Options::*field;
    bool window_only;
};
constexpr Switch SWITCHES[] = {
    {"--headless", &Options::headless, false},
    {"--fullscreen", &Options::fullscreen, true},
    {"--square-pixels", &Options::square_pixels, false},
    {"--renderer", &Options::renderer, true},
};

// Both bounds are themselves allowed. parse_ranged checks against them and words them, so a limit
// changed in the table reaches the error message too.
struct Ranged {
    const char* name;
    uint32_t low;
    uint32_t high;
    uint32_t Options::*field;
    bool window_only;
};
constexpr Ranged RANGED[] = {
    {"--scale", 1, MAX_SCALE, &Options::scale, true},
    {"--fps", 0, MAX_FPS, &Options::fps, true},
    {"--record-scale", 1, MAX_SCALE, &Options::record_scale, false},
};

// What the options given so far leave for the checks of them together.
struct Given {
    const char* window_option = nullptr;  // the first option that only a window uses
    // Kept apart from Options::record_scale, whose value cannot tell a scale given as the default
    // from none given.
    bool record_scale = false;
};

ParseResult take_frames(const char* value, Options* options) {
    if (!value) {
        return error(UsageError::bad_value, "--frames", "--frames needs a number of frames");
    }
    // 0 is refused because check_together reads a frame count of 0 as no --frames given.
    if (!parse_count(value, &options->frames) || options->frames < 1) {
        return error(
            UsageError::bad_value, "--frames",
            std::string("--frames needs a whole number of at least 1, not '") + value + "'");
    }
    return {};
}

ParseResult take_record(const char* value, Options* options) {
    // Null must be ruled out first, since the other tests read the text. The dash is compared
    // before the file tests, so it is never looked up as a file of that name.
    if (!value || (strcmp(value, RECORD_TO_STDOUT) != 0 && !names_gif(value) &&
                   !names_device_or_fifo(value) && !files::names_a_descriptor(value))) {
        return error(UsageError::bad_value, "--record",
                     std::string("--record needs a file name ending in .gif, a device or a FIFO, "
                                 "or - for raw frames on standard output") +
                         (value ? std::string(", not '") + value + "'" : std::string()));
    }
    options->record = value;
    return {};
}

// Takes the option at argv[*i] into `options`, and *i past a value it takes as the next argument.
ParseResult take_option(int argc, char** argv, int* i, Options* options, Given* given) {
    const char* arg = argv[*i];
    for (const Switch& option : SWITCHES) {
        if (strcmp(arg, option.name) == 0) {
            options->*option.field = true;
            // The first window option is kept, so with --fps 30 --scale 2 --headless the error
            // names --fps.
            if (option.window_only && !given->window_option) {
                given->window_option = option.name;
            }
            return {};
        }
    }
    const char* value = nullptr;
    for (const Ranged& option : RANGED) {
        if (option_value(option.name, argc, argv, i, &value)) {
            std::string problem = parse_ranged(option.name, value, option.low, option.high,
                                               &(options->*option.field));
            if (!problem.empty()) {
                return error(UsageError::bad_value, option.name, problem);
            }
            if (option.window_only && !given->window_option) {
                given->window_option = option.name;
            }
            given->record_scale = given->record_scale || option.field == &Options::record_scale;
            return {};
        }
    }
    if (option_value("--frames", argc, argv, i, &value)) {
        return take_frames(value, options);
    }
    if (option_value("--record", argc, argv, i, &value)) {
        return take_record(value, options);
    }
    return error(UsageError::unknown_option, arg, std::string("unknown option '") + arg + "'");
}

// The options given that do nothing in the company of the others.
ParseResult check_together(const Options& options, const Given& given) {
    if (options.headless && given.window_option) {
        return error(UsageError::does_nothing_here, given.window_option,
                     std::string(given.window_option) +
                         " is for the window and does nothing with --headless");
    }
    // With --record the option still shapes the recorded frames, so only a headless run without a
    // recording is refused.
    if (options.headless && options.square_pixels && options.record.empty()) {
        return error(UsageError::does_nothing_here, "--square-pixels",
                     "--square-pixels is for the window or --record and does nothing with "
                     "--headless alone");
    }
    if (given.record_scale && options.record.empty()) {
        return error(UsageError::needs_another_option, "--record-scale",
                     "--record-scale sizes a recording: it needs --record");
    }
    // The headless host presses no button, so without a count the program would draw on until a
    // signal ended it.
    if (options.headless && options.frames == 0) {
        return error(
            UsageError::needs_another_option, "--headless",
            "--headless needs --frames N: without a window only a frame count ends the run");
    }
    return {};
}

}  // namespace

// Fills the options as it goes, so after a usage error they may hold part of the command line;
// they are complete only when the status is run. A value option given twice keeps the later value.
ParseResult parse_options(int argc, char** argv, Options* options) {
    Given given;
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (strcmp(arg, "--") == 0) {
            ++i;
            break;
        }
        // A lone dash or an empty argument counts as a picture name. Parsing stops at the first
        // name: in lens a.bmp --fps 30 the last two arguments go to the program.
        if (arg[0] != '-' || arg[1] == '\0') {
            break;
        }
        // Help comes before the checks of the options together but not before an earlier error:
        // --headless --help prints the help, though --headless alone is refused, while --bogus
        // --help is a usage error.
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            return {ParseStatus::help, {}, UsageError::none, {}};
        }
        if (strcmp(arg, "--version") == 0) {
            return {ParseStatus::version, {}, UsageError::none, {}};
        }
        ParseResult taken = take_option(argc, argv, &i, options, &given);
        if (taken.status != ParseStatus::run) {
            return taken;
        }
    }
    ParseResult together = check_together(*options, given);
    if (together.status != ParseStatus::run) {
        return together;
    }
    // The pointers are argv's own, so argv must outlive the options. lens --frames 5 a.bmp gives
    // lens, a.bmp and the null, size 3; with no picture the size is 2, by which the picture check
    // knows that none was named.
    options->program_args.assign(1, argv[0]);
    options->program_args.insert(options->program_args.end(), argv + i, argv + argc);
    options->program_args.push_back(nullptr);
    return {};
}

// The scale limits and the defaults come from the constants, but the GIF timings are plain text
// that holds for 70 frames a second and has to be changed by hand with DEFAULT_FPS. The seven
// delays add up to 20 hundredths of a second, the time of 14 frames at 70 a second, of which every
// second one is kept.
std::string usage_text() {
    const std::string scales = "1 to " + std::to_string(MAX_SCALE) + ", default ";
    const std::string fps = std::to_string(DEFAULT_FPS);
    return "usage: lens [host options] [--] [picture.bmp]\n"
           "Shows an 8-bit 320x200 BMP picture (default.bmp when none is named) under a moving\n"
           "glass lens until the left or right mouse button is pressed, then writes what the\n"
           "screen shows to screen.bmp.\n"
           "\n"
           "The screen shows in a window; closing it ends the run as a click does. So do Ctrl+C,\n"
           "SIGTERM and SIGHUP, with or without a window; a second of the same ends it at once.\n"
           "F11 or Alt+Enter switches between the window and the full screen.\n"
           "\n"
           "host options:\n"
           "  --scale N        start the window at N times 320x240 (320x200 with square pixels),\n"
           "                   " +
           scales + std::to_string(DEFAULT_SCALE) +
           "\n"
           "  --square-pixels  show (and record) 320x200 as stored instead of the 4:3 of a VGA\n"
           "                   monitor\n"
           "  --fullscreen     start on the full screen\n"
           "  --fps N          frames a second (default " +
           fps +
           ", as the VGA's 320x200 mode); 0: as\n"
           "                   fast as the machine draws, shown at most once per display refresh\n"
           "  --renderer       draw through SDL's renderer (a GPU's, if any) instead of into the\n"
           "                   window's own surface\n"
           "  --record FILE.gif  also record the run as an animated GIF that loops, in the\n"
           "                   DAC's colours (nothing quantised), next to screen.bmp. Browsers\n"
           "                   play a GIF at most 50 frames a second, so it holds every second\n"
           "                   frame of the run, each shown 1/35 s (delays of 3,3,3,2,3,3,3\n"
           "                   hundredths in turn): the run's 70 a second. With --frames they\n"
           "                   are counted back from the last frame; else from the first, and\n"
           "                   the last frame drawn takes the place of the last one kept. With\n"
           "                   --fps N above 50 every k-th frame, the smallest k with N/k <= 50.\n"
           "                   A link is written through (the link stays), except another\n"
           "                   user's link in a shared folder such as /tmp; a device, a FIFO\n"
           "                   or /dev/fd/N, whatever its name, is written straight. A file\n"
           "                   replaced is a new one with the old one's mode, owner and group\n"
           "                   (a hard link to the old one keeps the old GIF); never the picture\n"
           "                   shown\n"
           "  --record -       write every frame to standard output as raw 24-bit RGB for a\n"
           "                   video encoder: 320x240 a frame times the record scale (320x200\n"
           "                   with square pixels), " +
           fps +
           " a second (or --fps N)\n"
           "  --record-scale N  the recording at N times 320x240 (320x200 with square pixels),\n"
           "                   " +
           scales + std::to_string(DEFAULT_RECORD_SCALE) +
           "\n"
           "  --headless       run without a window or a display; needs --frames\n"
           "  --frames N       press the left button at the N-th frame, so that N frames are "
           "drawn\n"
           "  --help           show this help and exit\n"
           "  --version        show the version and exit\n"
           "  --               end of the host options: what follows is the picture, even if its\n"
           "                   name starts with a dash\n";
}

std::string version_text() {
    // LENS_VERSION is joined to its neighbours at compile time, so it must be a string literal.
    return "lens " LENS_VERSION "\n";
}

}  // namespace hosts
