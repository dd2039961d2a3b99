// Hands each input to lens-prepare's reader as a whole file, and what it reads on through the
// scaling to the screen and a palette, as `lens-prepare` runs them. The format is the input's own
// (its first bytes choose the decoder), so one target covers every decoder. The sanitizers watch
// every buffer on the way; the checks below add what they cannot see: a picture read is within its
// bounds and its declared size, a refusal says why, and the palette's indices are in range.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "fuzz_target.h"
#include "prepare/palette.h"
#include "prepare/picture_input.h"
#include "prepare/resample.h"

namespace {

// The largest picture an input may make the reader decode. Fuzzing keeps it at 16 megapixels
// (64 MiB of pixels), so that a mutated header does not spend seconds filling hundreds of
// megabytes, while the shapes that cost a decoder far more than their pixels (a progressive
// JPEG's scans over its blocks, an animation's canvas) still reach their bounds; the replay lifts
// it to the tool's own bound.
int64_t fuzz_pixel_limit = int64_t{1} << 24;

[[noreturn]] void fail(const char* broken) {
    fprintf(stderr, "prepare_read_fuzz: broken: %s\n", broken);
    abort();
}

void require(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

// The fitting and the palette come from the input's size, so that every input keeps its own and
// all of them are reached. The tone path, ten times the cost of the rest, takes one input in four.
// The quantizer is left out: a library of its own, slower still, that takes the same screen.
prepare::Fitting fitting_for(size_t size) {
    return static_cast<prepare::Fitting>(size % 3);
}

void give_palette(const std::vector<prepare::Rgb8>& screen, size_t size) {
    prepare::IndexedPicture indexed;
    if (size / 3 % 4 == 0) {
        prepare::map_onto_tone_path(screen, size / 6 % 2 == 0, &indexed);
    } else {
        prepare::map_onto_ramp(screen, {200, 120, 40}, &indexed);
    }
    require(indexed.pixels.size() == screen.size(), "every screen pixel has an index");
    require(indexed.colours >= 1 && indexed.colours <= 256, "the colours are counted");
}

// The reduction a photo's decode would be allowed, so that the JPEG decoder's scaled paths run.
int any_reduction(int width, int height) {
    return width >= 64 && height >= 64 ? 8 : (width >= 8 && height >= 8 ? 2 : 1);
}

}  // namespace

void fuzz_replay_in_full() {
    fuzz_pixel_limit = prepare::MAX_PICTURE_PIXELS;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    prepare::ReadRequest request;
    request.max_pixels = fuzz_pixel_limit;
    if (size % 5 == 0) {
        request.reduction = any_reduction;
    }
    prepare::SourcePicture picture;
    std::string why;
    if (!prepare::decode_picture(data, size, "input", request, &picture, &why)) {
        require(!why.empty(), "a refusal says why");
        require(why.find('\n') == std::string::npos, "a refusal is one line");
        require(!picture.rgba, "a refused picture keeps no pixels");
        return 0;
    }
    require(picture.rgba != nullptr, "a picture read has pixels");
    require(picture.width >= 1 && picture.height >= 1, "a picture read is not empty");
    require(int64_t{picture.declared_width} * picture.declared_height <= request.max_pixels,
            "a picture read is within the bound");
    require(picture.width <= picture.declared_width && picture.height <= picture.declared_height,
            "a reduced picture is no larger than declared");
    std::vector<prepare::Rgb8> shown = prepare::scale_to_screen(picture, fitting_for(size));
    require(shown.size() == size_t{SCREEN_BYTES}, "the screen is whole");
    picture.rgba.reset();
    give_palette(shown, size);
    return 0;
}
