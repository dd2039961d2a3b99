// PNG through libpng. Every kind of PNG becomes 8-bit RGBA: palettes and low-bit greys expanded,
// 16 bits scaled down, grey widened to RGB, a transparent colour turned into alpha. The header's
// size is checked before a row is decoded, and the chunks' sizes are bounded too; chunks of text,
// colour profiles and the like are passed over unread, for none of them changes the pixels read
// here and each could inflate to megabytes.
//
// libpng reports an error by a long jump out of whatever it was doing, so the rows are read in a
// function that holds nothing a jump could leak.
#include <png.h>
#include <string.h>

#include "prepare/decoders.h"

namespace prepare {
namespace {

struct PngSource {
    const uint8_t* bytes;
    size_t size;
    size_t at;
};

struct PngState {
    PngSource source;
    const ReadRequest* request;
    SourcePicture* picture;
    std::string* why;
    char message[128];
    int64_t rows_done;  // of the pass being read
    int pass;
    int passes;
};

void read_bytes(png_structp png, png_bytep into, size_t length) {
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->at) {
        png_error(png, "cut short");
    }
    memcpy(into, source->bytes + source->at, length);
    source->at += length;
}

void on_error(png_structp png, png_const_charp message) {
    PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
    snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}  // the picture reads on; nothing to tell

// A chunk of text or the like beyond this is no part of a picture worth reading.
constexpr png_alloc_size_t CHUNK_LIMIT = 16 << 20;

// Every ancillary chunk but the transparency that the pixels take.
const png_byte PASSED_OVER[] =
    "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0tIME\0pCAL\0sCAL\0hIST\0oFFs\0"
    "pHYs\0sBIT\0gAMA\0cHRM\0sRGB\0bKGD";

void pass_over_ancillary_chunks(png_structp png) {
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, PASSED_OVER,
                                static_cast<int>(sizeof PASSED_OVER / 5));
}

void ask_for_rgba(png_structp png) {
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
}

// Returns true when the picture, whole or cut short, was read.
bool read_rows(png_structp png, png_infop info, PngState* state) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_read_fn(png, &state->source, read_bytes);
    png_set_user_limits(png, static_cast<png_uint_32>(MAX_PICTURE_SIDE),
                        static_cast<png_uint_32>(MAX_PICTURE_SIDE));
    png_set_chunk_malloc_max(png, CHUNK_LIMIT);
    png_set_chunk_cache_max(png, 1000);
    pass_over_ancillary_chunks(png);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    if (!declared_size_allowed(width, height, *state->request, state->why)) {
        return false;
    }
    ask_for_rgba(png);
    int passes = png_set_interlace_handling(png);
    state->passes = passes;
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
        snprintf(state->message, sizeof state->message, "an unexpected row layout");
        return false;
    }
    SourcePicture* picture = state->picture;
    int w = static_cast<int>(width);
    int h = static_cast<int>(height);
    if (!allocate_picture(w, h, w, h, picture, state->why)) {
        return false;
    }
    // An interlaced picture's rows are read as libpng displays them: each pass's pixels fill the
    // blocks that later passes refine, so that the picture is whole, if coarser, after any pass.
    for (int pass = 0; pass < passes; ++pass) {
        state->pass = pass;
        state->rows_done = 0;
        for (int y = 0; y < h; ++y) {
            png_read_row(png, nullptr, picture->rgba.get() + static_cast<size_t>(y) * width * 4);
            state->rows_done = y + 1;
        }
    }
    return true;
}

}  // namespace

bool decode_png(const uint8_t* bytes, size_t size, const ReadRequest& request,
                SourcePicture* picture, std::string* why) {
    PngState state{{bytes, size, 0}, &request, picture, why, "", 0, 0, 1};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *why = "not enough memory";
        return false;
    }
    why->clear();
    bool read = read_rows(png, info, &state);
    png_destroy_read_struct(&png, &info, nullptr);
    if (read) {
        return true;
    }
    if (!why->empty()) {  // refused for its size, or memory ran out
        picture->rgba.reset();
        return false;
    }
    // Broken rows: what came before them is the picture; after the first of an interlaced
    // picture's passes, all of it is there, only coarser.
    if (picture->rgba && state.pass > 0) {
        picture->damage = "cut short in interlaced pass " + std::to_string(state.pass + 1) +
                          " of " + std::to_string(state.passes);
        return true;
    }
    if (picture->rgba && state.rows_done > 0) {
        picture->damage = cut_short_after(state.rows_done);
        return true;
    }
    picture->rgba.reset();
    if (strstr(state.message, "emory") != nullptr) {  // libpng's "Out of memory" and the like
        *why = "not enough memory";
    } else if (strcmp(state.message, "cut short") == 0) {
        *why = "damaged PNG (cut short before its first row)";
    } else {
        *why = std::string("damaged PNG (") + state.message + ")";
    }
    return false;
}

}  // namespace prepare
