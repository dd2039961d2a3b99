// JPEG through libjpeg-turbo. The header gives the size before any pixel is decoded; the DCT can
// then deliver the picture at 1/2, 1/4 or 1/8 of it, which costs a fraction of the full decode when
// the screen needs far fewer pixels than the photo has. Grey and colour come out as RGBA from the
// library; CMYK and YCCK come out as CMYK, Adobe's inverted kind told by its marker, and are turned
// into RGB here.
//
// libjpeg reports an error by a long jump out of whatever it was doing, so the rows are read in a
// function that holds nothing a jump could leak.
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

#include <jerror.h>

#include <algorithm>
#include <vector>

#include "prepare/decoders.h"

namespace prepare {
namespace {

// A progressive JPEG may have any number of scans, each a pass over the whole picture; past this
// many it is a file made to keep the decoder busy, not a photo (cameras and editors write about
// ten).
constexpr int MAX_SCANS = 1000;

struct JpegState {
    jpeg_error_mgr errors;  // first, so that the library's pointer to it is one to the state
    jpeg_progress_mgr progress;
    jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
    bool cut_short;
    JDIMENSION cut_at_row;
    std::vector<JSAMPLE>* cmyk_row;
    std::string* why;
};

JpegState* state_of(j_common_ptr info) {
    return reinterpret_cast<JpegState*>(info->err);
}

void on_error(j_common_ptr info) {
    JpegState* state = state_of(info);
    info->err->format_message(info, state->message);
    longjmp(state->escape, 1);
}

// Warnings are not printed: the picture reads on. The one that matters is the end of the file
// before the end of the picture.
void on_message(j_common_ptr info, int level) {
    JpegState* state = state_of(info);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF && !state->cut_short) {
        state->cut_short = true;
        state->cut_at_row = reinterpret_cast<j_decompress_ptr>(info)->output_scanline;
    }
}

void on_progress(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > MAX_SCANS) {
        JpegState* state = state_of(info);
        snprintf(state->message, sizeof state->message, "more than %d scans", MAX_SCANS);
        longjmp(state->escape, 1);
    }
}

bool cmyk(const jpeg_decompress_struct& info) {
    return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// Adobe's CMYK is stored inverted (0 is full ink); plain CMYK is not.
void cmyk_to_rgba(const JSAMPLE* in, size_t pixels, bool inverted, uint8_t* out) {
    for (size_t i = 0; i < pixels; ++i, in += 4, out += 4) {
        int k = inverted ? in[3] : 255 - in[3];
        for (int c = 0; c < 3; ++c) {
            int ink = inverted ? in[c] : 255 - in[c];
            out[c] = static_cast<uint8_t>((ink * k + 127) / 255);
        }
        out[3] = 255;
    }
}

int reduction_for(const ReadRequest& request, JDIMENSION width, JDIMENSION height) {
    if (!request.reduction) {
        return 1;
    }
    int chosen = request.reduction(static_cast<int>(width), static_cast<int>(height));
    return chosen == 2 || chosen == 4 || chosen == 8 ? chosen : 1;
}

void read_scanlines(jpeg_decompress_struct* info, JpegState* state, SourcePicture* picture) {
    size_t row_bytes = static_cast<size_t>(picture->width) * 4;
    bool inverted = info->saw_Adobe_marker;
    while (info->output_scanline < info->output_height) {
        uint8_t* row = picture->rgba.get() + info->output_scanline * row_bytes;
        if (state->cmyk_row) {
            JSAMPROW into = state->cmyk_row->data();
            jpeg_read_scanlines(info, &into, 1);
            cmyk_to_rgba(into, static_cast<size_t>(picture->width), inverted, row);
        } else {
            JSAMPROW into = row;
            jpeg_read_scanlines(info, &into, 1);
        }
    }
}

// Returns true when the picture, whole or cut short, was read.
bool read_rows(jpeg_decompress_struct* info, JpegState* state, const uint8_t* bytes, size_t size,
               const ReadRequest& request, SourcePicture* picture) {
    if (setjmp(state->escape)) {
        return false;
    }
    jpeg_create_decompress(info);
    info->progress = &state->progress;
    jpeg_mem_src(info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    if (!declared_size_allowed(info->image_width, info->image_height, request, state->why)) {
        return false;
    }
    info->scale_num = 1;
    info->scale_denom =
        static_cast<unsigned>(reduction_for(request, info->image_width, info->image_height));
    info->out_color_space = cmyk(*info) ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_calc_output_dimensions(info);
    if (!allocate_picture(static_cast<int>(info->image_width), static_cast<int>(info->image_height),
                          static_cast<int>(info->output_width),
                          static_cast<int>(info->output_height), picture, state->why)) {
        return false;
    }
    if (cmyk(*info)) {
        state->cmyk_row->resize(static_cast<size_t>(info->output_width) * 4);
    } else {
        state->cmyk_row = nullptr;
    }
    jpeg_start_decompress(info);
    read_scanlines(info, state, picture);
    jpeg_finish_decompress(info);
    return true;
}

// Past the end of the data the decoder makes grey blocks, which are no part of the picture: from
// the first row it made so, the rows are left transparent. A progressive picture that ended early
// has every row, only coarser, and ends before its first row is made.
void clear_rows_from(JDIMENSION row, SourcePicture* picture) {
    size_t row_bytes = static_cast<size_t>(picture->width) * 4;
    size_t from = std::min<size_t>(row, static_cast<size_t>(picture->height));
    memset(picture->rgba.get() + from * row_bytes, 0, (picture->height - from) * row_bytes);
}

}  // namespace

bool decode_jpeg(const uint8_t* bytes, size_t size, const ReadRequest& request,
                 SourcePicture* picture, std::string* why) {
    std::vector<JSAMPLE> cmyk_row;
    JpegState state{};
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&state.errors);
    state.errors.error_exit = on_error;
    state.errors.emit_message = on_message;
    state.progress.progress_monitor = on_progress;
    state.cmyk_row = &cmyk_row;
    state.why = why;
    why->clear();
    bool read = read_rows(&info, &state, bytes, size, request, picture);
    jpeg_destroy_decompress(&info);
    if (read) {
        if (state.cut_short) {
            clear_rows_from(state.cut_at_row, picture);
            picture->damage = cut_short_after(state.cut_at_row);
        }
        return true;
    }
    picture->rgba.reset();
    if (why->empty()) {
        *why = std::string("damaged JPEG (") + state.message + ")";
    }
    return false;
}

}  // namespace prepare
