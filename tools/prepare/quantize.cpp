// The quantized palette: 256 colours chosen for the picture by libimagequant, which exists as a
// native library only; the ramps need no quantizer (palette.cpp).
#include <libimagequant.h>
#include <math.h>
#ifdef LENS_PREPARE_OPENMP
#include <omp.h>
#endif

#include <algorithm>
#include <memory>

#include "prepare/palette.h"
#include "prepare/resample.h"

namespace prepare {
namespace {

struct AttrFree {
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct ImageFree {
    void operator()(liq_image* image) const { liq_image_destroy(image); }
};
struct ResultFree {
    void operator()(liq_result* result) const { liq_result_destroy(result); }
};

std::string quantizer_error(liq_error error) {
    switch (error) {
        case LIQ_OUT_OF_MEMORY:
            return "out of memory";
        case LIQ_ABORTED:
            return "aborted";
        default:
            return "the colour quantizer failed (error " + std::to_string(static_cast<int>(error)) +
                   ")";
    }
}

// The quantizer's `count` colours, lightest last, at indices spread evenly from 0 to 255 with
// blends between them; `index_of` tells where each of the quantizer's colours went.
void spread_colours(const liq_palette& chosen, uint8_t* palette, int* index_of) {
    int count = static_cast<int>(chosen.count);
    std::vector<int> order(static_cast<size_t>(count));
    std::vector<double> luminance(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        order[static_cast<size_t>(i)] = i;
        const liq_color& c = chosen.entries[i];
        luminance[static_cast<size_t>(i)] = relative_luminance({c.r, c.g, c.b});
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return luminance[static_cast<size_t>(a)] < luminance[static_cast<size_t>(b)];
    });
    auto colour_of_rank = [&](int rank) {
        const liq_color& c = chosen.entries[order[static_cast<size_t>(rank)]];
        return Rgb8{c.r, c.g, c.b};
    };
    if (count == 1) {
        for (int i = 0; i < PALETTE_ENTRIES; ++i) {
            set_palette_entry(palette, i, colour_of_rank(0));
        }
        index_of[order[0]] = 0;
        return;
    }
    int previous = 0;
    for (int rank = 0; rank < count; ++rank) {
        int at = static_cast<int>(lround(rank * (PALETTE_ENTRIES - 1.0) / (count - 1)));
        index_of[order[static_cast<size_t>(rank)]] = at;
        set_palette_entry(palette, at, colour_of_rank(rank));
        if (rank > 0) {
            Linear from = to_linear(colour_of_rank(rank - 1));
            Linear to = to_linear(colour_of_rank(rank));
            for (int i = previous + 1; i < at; ++i) {
                set_palette_entry(palette, i,
                                  to_srgb8(mix(from, to, (i - previous) / double(at - previous))));
            }
        }
        previous = at;
    }
}

}  // namespace

bool quantize(const std::vector<Rgb8>& screen, bool dither, IndexedPicture* picture,
              std::string* why) {
#ifdef LENS_PREPARE_OPENMP
    // The quantizer shares its work among threads, but 64,000 pixels are too few to be worth it:
    // on 15 cores the idle threads' spinning made a conversion two to three times slower than on
    // one. Its result does not depend on the number of threads.
    omp_set_num_threads(1);
#endif
    std::vector<liq_color> rgba(screen.size());
    for (size_t i = 0; i < screen.size(); ++i) {
        rgba[i] = {screen[i].r, screen[i].g, screen[i].b, 255};
    }
    std::unique_ptr<liq_attr, AttrFree> attr(liq_attr_create());
    if (!attr) {
        *why = quantizer_error(LIQ_OUT_OF_MEMORY);
        return false;
    }
    liq_set_max_colors(attr.get(), PALETTE_ENTRIES);
    // Speed 8 of 10 chose the colours of a photo's screen in 29 ms against 127 ms at the default
    // 4; its palette is as glass-like under the lens (the glass figures of ImageMagick's pictures
    // moved by 0.004 at most, both ways) and the screens as close to the photo.
    liq_set_speed(attr.get(), 8);
    std::unique_ptr<liq_image, ImageFree> image(
        liq_image_create_rgba(attr.get(), rgba.data(), SCREEN_WIDTH, SCREEN_HEIGHT, 0));
    if (!image) {
        *why = quantizer_error(LIQ_OUT_OF_MEMORY);
        return false;
    }
    liq_result* raw_result = nullptr;
    liq_error error = liq_image_quantize(image.get(), attr.get(), &raw_result);
    std::unique_ptr<liq_result, ResultFree> result(raw_result);
    if (error != LIQ_OK) {
        *why = quantizer_error(error);
        return false;
    }
    liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);
    std::vector<uint8_t> chosen_indices(screen.size());
    error = liq_write_remapped_image(result.get(), image.get(), chosen_indices.data(),
                                     chosen_indices.size());
    if (error != LIQ_OK) {
        *why = quantizer_error(error);
        return false;
    }
    // Remapping refines the palette, so it is taken only now.
    const liq_palette* chosen = liq_get_palette(result.get());
    int index_of[PALETTE_ENTRIES] = {};
    spread_colours(*chosen, picture->palette, index_of);
    picture->colours = static_cast<int>(chosen->count);
    picture->pixels.resize(screen.size());
    for (size_t i = 0; i < screen.size(); ++i) {
        picture->pixels[i] = static_cast<uint8_t>(index_of[chosen_indices[i]]);
    }
    // The blends are rounded to 8 bits, which can put two nearly equal neighbours out of order.
    order_dark_to_light(picture);
    return true;
}

}  // namespace prepare
