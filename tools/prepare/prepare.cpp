#include "prepare/prepare.h"

#include <math.h>
#include <stdio.h>
#include <strings.h>

#include <exception>
#include <filesystem>
#include <new>

#include "prepare/glass.h"
#include "prepare/output.h"
#include "prepare/palette.h"
#include "prepare/picture_input.h"
#include "prepare/resample.h"
#include "process/files/output_file.h"

namespace prepare {
namespace {

bool is_control(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

bool has_control(const std::string& name) {
    for (char c : name) {
        if (is_control(c)) {
            return true;
        }
    }
    return false;
}

// A name with a control character, written as a shell reads it back (and as `ls` shows it):
// 'a'$'\n''b' for a, a line feed, b. A line feed in a name thus never splits a line in two.
std::string shell_escaped(const std::string& name) {
    static const char NAMED[] = "abtnvfr";  // \a (7) to \r (13)
    std::string text = "'";
    for (char c : name) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\'') {
            text += "'\\''";
        } else if (!is_control(c)) {
            text += c;
        } else if (byte >= 7 && byte <= 13) {
            text += std::string("'$'\\") + NAMED[byte - 7] + "''";
        } else {
            char octal[8];
            snprintf(octal, sizeof octal, "\\%03o", byte);
            text += std::string("'$'") + octal + "''";
        }
    }
    text += "'";
    if (text.size() > 3 && text.compare(text.size() - 3, 3, "'''") == 0) {
        text.resize(text.size() - 2);  // no empty quotes after a last control character
    }
    return text;
}

std::string quoted(const std::string& text) {
    return has_control(text) ? shell_escaped(text) : "'" + text + "'";
}

// The summary's names stand bare unless they hold a control character.
std::string shown(const std::string& name) {
    return has_control(name) ? shell_escaped(name) : name;
}

// The same R,G,B form that --ramp takes.
std::string colour_text(Rgb8 colour) {
    return std::to_string(colour.r) + "," + std::to_string(colour.g) + "," +
           std::to_string(colour.b);
}

std::string palette_text(const Options& options, const IndexedPicture& picture) {
    if (options.palette == PaletteKind::tone) {
        return std::string("256-step path through the picture's colours") +
               (options.dither ? ", dithered" : ", not dithered");
    }
    // Dithering is not mentioned for a ramp, because map_onto_ramp() does none whatever the option
    // says.
    if (options.palette == PaletteKind::ramp) {
        Rgb8 c = options.ramp_colour;
        bool grey = c.r == 255 && c.g == 255 && c.b == 255;  // what --gray asks for
        return grey ? "256-step grey ramp" : "ramp through " + colour_text(options.ramp_colour);
    }
    std::string count =
        std::to_string(picture.colours) + (picture.colours == 1 ? " colour" : " colours");
    // Fewer than 256 colours are spread over the whole index range with blends between them, so
    // the text gives the count of chosen colours, not of filled entries.
    std::string text =
        picture.colours == 256 ? "256 colours dark to light" : count + " spread dark to light";
    return text + (options.dither ? ", dithered" : ", not dithered");
}

// What the fitting did to this picture. A picture of the screen's aspect (to within half a pixel)
// fills it whole whichever fitting is chosen.
std::string fitting_text(const Options& options, const SourcePicture& source) {
    // The declared size, since a reduced decode makes the decoded one smaller and the user knows
    // the file by its own.
    int width = source.declared_width;
    int height = source.declared_height;
    // Cover is tried whatever the option says: its part of the source is the whole picture only
    // when nothing hangs over.
    Placement covered = place_picture(width, height, Fitting::cover);
    if (fabs(covered.source_width - width) < 0.5 && fabs(covered.source_height - height) < 0.5) {
        return "filling the screen";
    }
    switch (options.fitting) {
        case Fitting::cover:
            return "cropped to fill the screen";
        case Fitting::fit:
            return "fitted with black bars";
        case Fitting::stretch:
            return "stretched to fill the screen";
    }
    // Reached only by a value outside the three enumerators.
    return "";
}

std::string summary_text(const Options& options, const SourcePicture& source,
                         const IndexedPicture& picture) {
    return "wrote " + shown(options.output) + ": 320x200 8-bit BMP, " +
           palette_text(options, picture) + ", from " + shown(options.input) + " (" +
           std::to_string(source.declared_width) + "x" + std::to_string(source.declared_height) +
           ", " + (source.orientation == 1 ? "" : "turned upright by its orientation tag, ") +
           (source.damage.empty() ? "" : source.damage + ", ") + fitting_text(options, source) +
           ")";
}

std::string report_text(double figure) {
    char number[32];
    // Four decimals, as differences of a few hundredths already matter: 0.01234 prints as 0.0123.
    snprintf(number, sizeof number, "%.4f", figure);
    return std::string("glass figure ") + number +
           ": mean OKLab difference under the lens's light from the sampled colours brought to "
           "the lightness shown (0 is glass)";
}

// A name that says another format than the BMP written: other programs, and the user, would take
// the file for what its name says. Returns the format named, or null.
const char* other_format_named(const std::string& output) {
    static const char* const ENDINGS[][2] = {
        {".png", "PNG"}, {".jpg", "JPEG"}, {".jpeg", "JPEG"}, {".gif", "GIF"}, {".webp", "WebP"}};
    std::string ending = std::filesystem::path(output).extension().string();
    for (const auto& known : ENDINGS) {
        if (strcasecmp(ending.c_str(), known[0]) == 0) {
            return known[1];
        }
    }
    return nullptr;
}

// Everything after the check of the names; memory that runs out on the way, or any other
// exception, is reported by the caller in one line.
bool convert(const Options& options, std::string* summary, std::string* error) {
    SourcePicture source;
    std::string why;
    if (!read_picture(options.input, read_request_for(options.fitting), &source, &why)) {
        *error = "cannot read " + quoted(options.input) + ": " + why;
        return false;
    }
    std::vector<Rgb8> screen = scale_to_screen(source, options.fitting);
    source.rgba.reset();  // the photo's pixels are not needed from here on
    IndexedPicture picture;
    if (options.palette != PaletteKind::quantized) {
        map_onto_palette(screen, options.palette, options.dither, options.ramp_colour, &picture);
    } else if (!quantize(screen, options.dither, &picture, &why)) {
        *error = "cannot reduce " + quoted(options.input) + " to 256 colours: " + why;
        return false;
    }
    if (!write_bmp_safely(options.output, picture, &why)) {
        *error = "cannot write " + quoted(options.output) + ": " + why;
        return false;
    }
    *summary = summary_text(options, source, picture);
    if (options.report) {
        summary->append("\n").append(report_text(glass_figure(picture)));
    }
    return true;
}

}  // namespace

bool prepare_picture(const Options& options, std::string* summary, std::string* error) {
    if (files::same_file(options.input, options.output)) {
        *error = "will not write " + quoted(options.output) + ": it is the input picture";
        return false;
    }
    if (const char* format = other_format_named(options.output)) {
        const std::string bmp =
            std::filesystem::path(options.output).replace_extension(".bmp").string();
        *error = "will not write " + quoted(options.output) +
                 ": lens-prepare writes a BMP, which " + "that name would pass off as a " + format +
                 "; name it " + quoted(bmp);
        return false;
    }
    try {
        return convert(options, summary, error);
    } catch (const std::bad_alloc&) {
        *error = "cannot convert " + quoted(options.input) + ": not enough memory";
        return false;
    } catch (const std::exception& failure) {
        *error = "cannot convert " + quoted(options.input) + ": " + failure.what();
        return false;
    }
}

}  // namespace prepare
