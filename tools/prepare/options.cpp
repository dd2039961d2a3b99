/*
 * Reads the command line in one pass, left to right, writing each choice into the caller's Options
 * as it is met, and holds the help and version texts. Arguments that are not options are collected
 * as names, and after the loop there must be exactly two, input then output. Choices that exclude
 * each other are remembered by the option that made them, so that a contradiction can name both.
 * Options may therefore be partly changed when a help, version or error result comes back, but its
 * input and output are set only on success.
 */
#include "prepare/options.h"

#include <string.h>

#include "process/command_line/command_line.h"

#include <vector>

namespace prepare {
namespace {

using command_line::option_value;

ParseResult error(std::string message) {
    return {ParseStatus::usage_error, std::move(message)};
}

// One colour component: a whole number 0..255 in decimal, nothing else.
bool parse_component(const char* begin, const char* end, uint8_t* value) {
    // Three digits at most keep the result at 999 or below, so it cannot overflow before the range
    // check. An empty part, as in "1,,3", is refused here, while leading zeros pass: "007" gives
    // 7.
    if (begin == end || end - begin > 3) {
        return false;
    }
    int result = 0;
    for (const char* c = begin; c < end; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        result = result * 10 + (*c - '0');
    }
    if (result > 255) {
        return false;
    }
    *value = static_cast<uint8_t>(result);
    return true;
}

// "R,G,B" with three components.
bool parse_colour(const char* text, Rgb8* colour) {
    // Parsed into a local array first, so that `colour` stays as it was when a part is bad.
    uint8_t parts[3];
    const char* begin = text;
    for (int i = 0; i < 3; ++i) {
        // The last part runs to the end of the string, so a fourth component is not ignored: for
        // "1,2,3,4" the last part is "3,4", whose comma parse_component refuses. Too few commas
        // make strchr return null.
        const char* end = i < 2 ? strchr(begin, ',') : begin + strlen(begin);
        if (!end || !parse_component(begin, end, &parts[i])) {
            return false;
        }
        begin = end + 1;
    }
    *colour = {parts[0], parts[1], parts[2]};
    return true;
}

// The option that settled each exclusive choice, null until one does. The pointers are borrowed
// from argv or from string literals.
struct Choices {
    const char* fitting = nullptr;  // the option that chose it, to name in a conflict
    const char* palette = nullptr;
};

// Two options that choose the same thing differently contradict each other; the same one twice
// does not.
bool conflicts(const char** chosen_by, const char* arg) {
    // Compared by text, not by address, since a repeated option is a different element of argv. On
    // a conflict `chosen_by` keeps the earlier option.
    if (*chosen_by && strcmp(*chosen_by, arg) != 0) {
        return true;
    }
    *chosen_by = arg;
    return false;
}

ParseResult contradiction(const char* earlier, const char* later) {
    return error(std::string(earlier) + " and " + later + " cannot be used together");
}

}  // namespace

ParseResult parse_options(int argc, const char* const* argv, Options* options) {
    std::vector<const char*> names;
    Choices choices;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        // A lone "-" counts as a name, and so does an empty argument, whose first character is the
        // terminator. After "--" even "--fit" is a name, which lets a file name begin with a dash.
        if (options_ended || arg[0] != '-' || arg[1] == '\0') {
            names.push_back(arg);
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            options_ended = true;
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            // Returns at once, so whatever follows goes unchecked; an error earlier on the line is
            // still reported first.
            return {ParseStatus::help, {}};
        } else if (strcmp(arg, "--version") == 0) {
            return {ParseStatus::version, {}};
        } else if (strcmp(arg, "--fit") == 0 || strcmp(arg, "--stretch") == 0) {
            const char* earlier = choices.fitting;
            if (conflicts(&choices.fitting, arg)) {
                return contradiction(earlier, arg);
            }
            options->fitting = arg[2] == 'f' ? Fitting::fit : Fitting::stretch;
        } else if (strcmp(arg, "--no-dither") == 0) {
            options->dither = false;
        } else if (strcmp(arg, "--report") == 0) {
            options->report = true;
        } else if (strcmp(arg, "--tone") == 0) {
            const char* earlier = choices.palette;
            if (conflicts(&choices.palette, "--tone")) {
                return contradiction(earlier, "--tone");
            }
            options->palette = PaletteKind::tone;
        } else if (strcmp(arg, "--gray") == 0 || strcmp(arg, "--grey") == 0) {
            const char* earlier = choices.palette;
            if (conflicts(&choices.palette, arg)) {
                return contradiction(earlier, arg);
            }
            options->palette = PaletteKind::ramp;
            options->ramp_colour = {255, 255, 255};
        } else if (option_value("--ramp", argc, argv, &i, &value)) {
            const char* earlier = choices.palette;
            // The conflict is looked for before the value, so "--tone --ramp" with nothing after
            // it is reported as a contradiction. Repeating --ramp is allowed, and the last colour
            // holds.
            if (conflicts(&choices.palette, "--ramp")) {
                return contradiction(earlier, "--ramp");
            }
            if (!value) {
                return error("--ramp needs a colour R,G,B");
            }
            if (!parse_colour(value, &options->ramp_colour)) {
                return error(std::string("--ramp needs a colour R,G,B of three whole numbers "
                                         "0..255, not '") +
                             value + "'");
            }
            options->palette = PaletteKind::ramp;
        } else {
            return error(std::string("unknown option '") + arg + "'");
        }
    }
    // Counted after the loop, so a bad option is reported before a missing or extra name.
    if (names.size() != 2) {
        return error(names.size() < 2 ? "needs an input picture and an output BMP"
                                      : "takes one input picture and one output BMP, no more");
    }
    options->input = names[0];
    options->output = names[1];
    return {};
}

std::string usage_text() {
    return "usage: lens-prepare [options] INPUT OUTPUT.bmp\n"
           "Turns a PNG, JPEG, GIF (its first frame), WebP or BMP picture of up to 128 megapixels\n"
           "into a 320x200 BMP of 256 colours whose palette runs from dark to light, as the lens\n"
           "needs it; a photo is turned upright by its orientation tag. Other formats are not\n"
           "read: convert them first.\n"
           "\n"
           "options:\n"
           "  --fit          show the whole picture, with black bars where it does not fill\n"
           "  --stretch      fill the screen, ignoring the picture's aspect\n"
           "                 (default: fill the screen and crop the overhang equally)\n"
           "  --no-dither    map each pixel to its nearest colour, without dithering\n"
           "  --gray, --grey a 256-step grey ramp instead of the picture's colours\n"
           "  --ramp R,G,B   a ramp from black through that colour to white\n"
           "  --tone         one colour for each lightness, black to white through the\n"
           "                 picture's own colours: the lens then lights it like glass\n"
           "  --report       also print the glass figure: how far the lens's light takes the\n"
           "                 colours off their hue and saturation (mean OKLab difference,\n"
           "                 0 is glass)\n"
           "  --help         show this help and exit\n"
           "  --version      show the version and exit\n"
           "  --             end of the options\n"
           "\n"
           "OUTPUT is replaced whole or left as it was, by a new file with the old one's mode,\n"
           "owner and group (a hard link to the old file keeps the old picture); a file you\n"
           "may not write is refused. A link there is written through to its target, and stays\n"
           "a link, except another user's link in a shared folder such as /tmp, which is\n"
           "refused. A device, a FIFO, /dev/stdout or /dev/fd/N is written straight; with\n"
           "/dev/stdout the summary goes to standard error.\n";
}

std::string version_text() {
    // Adjacent literals are joined at compile time, so LENS_VERSION must itself be a string
    // literal.
    return "lens-prepare " LENS_VERSION "\n";
}

}  // namespace prepare
