// lens-prepare's conversion as the page runs it: the browser decodes the picture, and this scales
// it to the screen and gives it a palette exactly as `lens-prepare --tone`, `--gray` or
// `--ramp R,G,B` would, then writes the BMP into the module's in-memory files for the page to take.
//
//   const pixels = module._malloc(width * height * 4);     // sRGB red, green, blue, alpha
//   module.HEAPU8.set(rgba, pixels);
//   if (module._prepare_page_picture(width, height, pixels, fitting, tone, r, g, b)) {
//       const bmp = module.FS.readFile("/prepared.bmp");
//   }
//
// It also tells which BMPs the program shows as they stand (prepare_page_runs_as_it_is).
//
// The quantized palette of the native tool is not here: libimagequant exists as a native library
// only.
#include <emscripten.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "prepare/output.h"
#include "prepare/palette.h"
#include "prepare/resample.h"
#include "program/picture/bmp.h"

namespace {

const char* const PREPARED = "/prepared.bmp";

}  // namespace

// Whether the program shows a file whose first bytes are `headers` (the file header and the
// information header, zeros past the end of a shorter file) as it stands: its own reader takes
// it, and it is an uncompressed picture of the screen's size. Any other BMP is converted.
extern "C" EMSCRIPTEN_KEEPALIVE int prepare_page_runs_as_it_is(const uint8_t* headers) {
    auto field = [headers](int at) {
        return static_cast<uint32_t>(headers[at] | headers[at + 1] << 8 | headers[at + 2] << 16 |
                                     static_cast<uint32_t>(headers[at + 3]) << 24);
    };
    return bmp_refusal(headers) == BMP_TAKEN && field(BI_WIDTH) == SCREEN_WIDTH &&
                   field(BI_HEIGHT) == SCREEN_HEIGHT && field(BI_COMPRESSION) == 0
               ? 1
               : 0;
}

// Takes `rgba` (width x height pixels of 4 bytes, from malloc) and releases it. `fitting` is a
// prepare::Fitting (0 cover, 1 fit, 2 stretch). A `tone` of 1 gives the tone path, dithered; 0 the
// ramp through (red, green, blue), white for grey. Returns 1 when the picture was written to
// PREPARED, 0 when the arguments are out of range or the file could not be written.
extern "C" EMSCRIPTEN_KEEPALIVE int prepare_page_picture(int width, int height, uint8_t* rgba,
                                                         int fitting, int tone, int red, int green,
                                                         int blue) {
    prepare::SourcePicture source;
    source.rgba.reset(rgba);
    bool known_fitting = fitting >= 0 && fitting <= static_cast<int>(prepare::Fitting::stretch);
    auto component = [](int value) { return value >= 0 && value <= 255; };
    if (width < 1 || height < 1 || !known_fitting || !component(red) || !component(green) ||
        !component(blue)) {
        return 0;
    }
    source.width = width;
    source.height = height;
    std::vector<prepare::Rgb8> scaled =
        prepare::scale_to_screen(source, static_cast<prepare::Fitting>(fitting));
    prepare::IndexedPicture picture;
    prepare::Rgb8 through{static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                          static_cast<uint8_t>(blue)};
    prepare::map_onto_palette(scaled,
                              tone ? prepare::PaletteKind::tone : prepare::PaletteKind::ramp, true,
                              through, &picture);
    // Emscripten starts a module with every permission bit masked, so the written file would be
    // unreadable; a shell starts its programs with the usual mask.
    umask(022);
    std::string why;
    return prepare::write_bmp_safely(PREPARED, picture, &why) ? 1 : 0;
}
