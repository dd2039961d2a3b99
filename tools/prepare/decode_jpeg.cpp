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
#include "prepare/orientation.h"

namespace prepare {
namespace {

// A progressive JPEG may have any number of scans, each a pass over the whole picture, whatever
// the file's size: cameras and editors write about ten. Past this many, or past this many blocks
// over all scans, the scans read so far are the picture; the bound on blocks keeps the work within
// two or three seconds here (a scan of the largest picture read has up to 8 million blocks, each
// a few nanoseconds).
constexpr int MAX_SCANS = 1000;
constexpr int64_t MAX_SCAN_BLOCKS = int64_t{1} << 29;
// A progressive JPEG's coefficients are held whole until its last scan: 128 bytes a block. This
// takes a 128-megapixel photo with the usual halved colour (384 MiB), not one of full colour.
constexpr long MAX_COEFFICIENT_BYTES = 400L << 20;

struct JpegState {
    jpeg_error_mgr errors;  // first, so that the library's pointer to it is one to the state
    jpeg_progress_mgr progress;
    jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
    int scans_allowed;
    int scans_read;        // when the bound above was met, else 0
    bool end_missing;      // the data ended without the end marker
    bool broken;           // the data ran out, or stopped at a marker, before its picture did
    JDIMENSION good_rows;  // of a sequential picture that broke
    int broken_scan;       // of a progressive picture that broke
    int orientation;       // its EXIF tag's
    std::vector<JSAMPLE>* cmyk_row;
    std::string* why;
};

JpegState* state_of(j_common_ptr info) {
    return reinterpret_cast<JpegState*>(info->err);
}

void on_error(j_common_ptr info) {
    JpegState* state = state_of(info);
    if (info->err->msg_code == JERR_OUT_OF_MEMORY) {
        *state->why = "not enough memory";
    } else if (info->err->msg_code == JERR_NO_BACKING_STORE) {
        j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(info);
        *state->why = "too large: a progressive JPEG of " + std::to_string(d->image_width) + "x" +
                      std::to_string(d->image_height) + " needs more than " +
                      std::to_string(MAX_COEFFICIENT_BYTES >> 20) + " MiB to decode";
    }
    info->err->format_message(info, state->message);
    longjmp(state->escape, 1);
}

// Warnings are not printed: the picture reads on. Those that matter tell where the data ended.
// The end of the file is seen early, when the decoder fills its buffer of bits, and the end marker
// may be all that is missing; the data has run out only when a marker (the one the library makes
// up at the end of the file, or a real one) stands where more data was needed. Up to there, a
// sequential picture's rows are whole, and a progressive picture's every row is there, only
// coarser than its later scans would have made it.
void on_message(j_common_ptr info, int level) {
    JpegState* state = state_of(info);
    if (level >= 0 || state->scans_read > 0) {
        return;
    }
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(info);
    if (info->err->msg_code == JWRN_JPEG_EOF) {
        state->end_missing = true;
    } else if (info->err->msg_code == JWRN_HIT_MARKER && !state->broken) {
        state->broken = true;
        state->broken_scan = d->input_scan_number;
        state->good_rows = static_cast<JDIMENSION>(d->input_iMCU_row) *
                           static_cast<JDIMENSION>(d->max_v_samp_factor) *
                           static_cast<JDIMENSION>(d->min_DCT_scaled_size);
    }
}

// Once the bound is met the data is made to end here, as at the end of the file: the scan just
// begun decodes as empty, and the picture is made of those before it.
void on_progress(j_common_ptr info) {
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(info);
    JpegState* state = state_of(info);
    if (state->scans_read == 0 && d->input_scan_number > state->scans_allowed) {
        state->scans_read = d->input_scan_number - 1;
        d->src->bytes_in_buffer = 0;
    }
}

int scans_allowed(const jpeg_decompress_struct& info) {
    int64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        blocks += int64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
    }
    return static_cast<int>(
        std::clamp<int64_t>(MAX_SCAN_BLOCKS / std::max<int64_t>(blocks, 1), 1, MAX_SCANS));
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

// The orientation tag of the first EXIF block among the saved APP1 segments.
int orientation_of(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 &&
            memcmp(marker->data, "Exif\0\0", 6) == 0) {
            return exif_orientation(marker->data, marker->data_length);
        }
    }
    return 1;
}

// The reduction is chosen for the upright picture, which a quarter turn makes tall from wide.
int reduction_for(const ReadRequest& request, JDIMENSION width, JDIMENSION height,
                  int orientation) {
    if (!request.reduction) {
        return 1;
    }
    if (turns_sideways(orientation)) {
        std::swap(width, height);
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
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(info, TRUE);
    if (!declared_size_allowed(info->image_width, info->image_height, request, state->why)) {
        return false;
    }
    state->scans_allowed = scans_allowed(*info);
    info->mem->max_memory_to_use = MAX_COEFFICIENT_BYTES;
    info->scale_num = 1;
    state->orientation = orientation_of(*info);
    info->scale_denom = static_cast<unsigned>(
        reduction_for(request, info->image_width, info->image_height, state->orientation));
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
// the first row it made so, the rows are left transparent.
void clear_rows_from(JDIMENSION row, SourcePicture* picture) {
    size_t row_bytes = static_cast<size_t>(picture->width) * 4;
    size_t from = std::min<size_t>(row, static_cast<size_t>(picture->height));
    memset(picture->rgba.get() + from * row_bytes, 0, (picture->height - from) * row_bytes);
}

// What the picture lacks, for the summary; empty when it lacks nothing.
std::string damage_of(const jpeg_decompress_struct& info, const JpegState& state,
                      SourcePicture* picture) {
    if (state.scans_read > 0) {
        return "only its first " + std::to_string(state.scans_read) +
               " scans read, more would take too long";
    }
    if (state.broken && info.progressive_mode) {
        return "cut short in scan " + std::to_string(state.broken_scan);
    }
    if (state.broken) {
        clear_rows_from(state.good_rows, picture);
        return cut_short_after(state.good_rows);
    }
    if (state.end_missing) {
        return info.progressive_mode
                   ? "cut short after scan " + std::to_string(info.input_scan_number)
                   : "its end marker missing";
    }
    return {};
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
    if (read) {
        picture->damage = damage_of(info, state, picture);
    }
    jpeg_destroy_decompress(&info);
    if (read && make_upright(state.orientation, picture, why)) {
        return true;
    }
    picture->rgba.reset();
    if (why->empty()) {
        *why = std::string("damaged JPEG (") + state.message + ")";
    }
    return false;
}

}  // namespace prepare
