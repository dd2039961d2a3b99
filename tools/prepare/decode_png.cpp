// PNG through libpng. Every kind of PNG becomes 8-bit RGBA: palettes and low-bit greys expanded,
// 16 bits scaled down, grey widened to RGB, a transparent colour turned into alpha. The header's
// size is checked before a row is decoded, and the chunks' sizes are bounded too; chunks of text,
// colour profiles and the like are passed over unread, for none of them changes the pixels read
// here and each could inflate to megabytes.
//
// A picture that is not interlaced is read row by row, from the file itself where it is one
// (never held whole), and where the reader may deliver it smaller it is averaged down as its rows
// come, k x k pixels into one, in linear light with alpha premultiplied as the scaler averages:
// the memory is that of the smaller picture, whatever the size of the file.
//
// libpng reports an error by a long jump out of whatever it was doing, so the rows are read in a
// function that holds nothing a jump could leak.
#include <png.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "prepare/colour.h"
#include "prepare/decoders.h"

namespace prepare {
namespace {

// The bytes already read, then the rest of the file where there is one.
struct PngSource {
    const uint8_t* bytes;
    size_t size;
    size_t at;
    FILE* rest;
};

// A row's pixels as they are summed for the reduction, and the row libpng fills; held outside
// the function that a long jump leaves.
struct ReductionBuffers {
    std::vector<uint8_t> row;
    std::vector<float> sums;  // premultiplied linear red, green, blue and alpha
};

struct PngState {
    PngSource source;
    ReductionBuffers* buffers;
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
    size_t held = std::min(length, source->size - source->at);
    memcpy(into, source->bytes + source->at, held);
    source->at += held;
    if (held < length &&
        (!source->rest || fread(into + held, 1, length - held, source->rest) != length - held)) {
        png_error(png, "cut short");
    }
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

int reduction_for(const ReadRequest& request, int width, int height, bool interlaced) {
    int chosen = request.reduction && !interlaced ? request.reduction(width, height) : 1;
    return chosen == 2 || chosen == 4 || chosen == 8 ? chosen : 1;
}

struct LinearTable {
    float values[256];
    LinearTable() {
        for (int i = 0; i < 256; ++i) {
            values[i] = static_cast<float>(srgb_to_linear(static_cast<uint8_t>(i)));
        }
    }
};

void add_row(const uint8_t* row, int width, int k, float* sums) {
    static const LinearTable linear;
    for (int x = 0; x < width; ++x, row += 4) {
        float* sum = sums + static_cast<size_t>(x / k) * 4;
        float alpha = row[3] * (1.0f / 255);
        sum[0] += alpha * linear.values[row[0]];
        sum[1] += alpha * linear.values[row[1]];
        sum[2] += alpha * linear.values[row[2]];
        sum[3] += alpha;
    }
}

// One row of the smaller picture from the sums of its `rows` rows of the picture.
void put_reduced_row(const float* sums, int width, int k, int rows, uint8_t* out) {
    int cells = (width + k - 1) / k;
    for (int o = 0; o < cells; ++o, sums += 4, out += 4) {
        float pixels = static_cast<float>(std::min(k, width - o * k) * rows);
        if (sums[3] <= 0) {
            memset(out, 0, 4);
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            out[c] = linear_to_srgb8(sums[c] / sums[3]);
        }
        out[3] = static_cast<uint8_t>(std::min(255.0f, sums[3] / pixels * 255 + 0.5f));
    }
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
    int k = reduction_for(*state->request, w, h, passes > 1);
    if (!allocate_picture(w, h, (w + k - 1) / k, (h + k - 1) / k, picture, state->why)) {
        return false;
    }
    if (k > 1) {
        ReductionBuffers* buffers = state->buffers;
        buffers->row.resize(static_cast<size_t>(w) * 4);
        buffers->sums.assign(static_cast<size_t>(picture->width) * 4, 0.0f);
        for (int y = 0; y < h; ++y) {
            png_read_row(png, buffers->row.data(), nullptr);
            add_row(buffers->row.data(), w, k, buffers->sums.data());
            state->rows_done = y + 1;
            if ((y + 1) % k == 0 || y + 1 == h) {
                put_reduced_row(
                    buffers->sums.data(), w, k, y % k + 1,
                    picture->rgba.get() + static_cast<size_t>(y / k) * picture->width * 4);
                std::fill(buffers->sums.begin(), buffers->sums.end(), 0.0f);
            }
        }
        return true;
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

bool decode_png_stream(const uint8_t* start, size_t size, FILE* rest, const ReadRequest& request,
                       SourcePicture* picture, std::string* why) {
    ReductionBuffers buffers;
    PngState state{{start, size, 0, rest}, &buffers, &request, picture, why, "", 0, 0, 1};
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

bool decode_png(const uint8_t* bytes, size_t size, const ReadRequest& request,
                SourcePicture* picture, std::string* why) {
    return decode_png_stream(bytes, size, nullptr, request, picture, why);
}

}  // namespace prepare
