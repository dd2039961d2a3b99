// The command line of lens-prepare: `lens-prepare [options] INPUT OUTPUT.bmp`.
// Options may stand anywhere; `--` ends them.
#pragma once

#include <string>

#include "prepare/colour.h"

namespace prepare {

// How the picture is brought to the screen's shape.
enum class Fitting {
    cover,    // fills the screen, cropping the overhang equally on both sides
    fit,      // shows all of it, centred, with black bars on the free sides
    stretch,  // fills the screen, ignoring the picture's aspect
};

enum class PaletteKind {
    quantized,  // 256 colours chosen for the picture
    ramp,       // black through `ramp_colour` to white; white gives a grey ramp
    tone,       // black to white through the picture's own colours, one for each lightness
};

struct Options {
    Fitting fitting = Fitting::cover;
    PaletteKind palette = PaletteKind::quantized;
    Rgb8 ramp_colour{255, 255, 255};
    bool dither = true;
    bool report = false;  // also print the glass figure
    std::string input;
    std::string output;
};

enum class ParseStatus { run, help, version, usage_error };

struct ParseResult {
    ParseStatus status = ParseStatus::run;
    std::string error;  // one line, for usage_error
};

ParseResult parse_options(int argc, const char* const* argv, Options* options);
std::string usage_text();
std::string version_text();

}  // namespace prepare
