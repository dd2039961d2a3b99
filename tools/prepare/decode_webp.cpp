// WebP through libwebp: a still picture through its incremental decoder, which says how many rows
// a cut-short file gave; an animation's first frame found by its demuxer and decoded the same way
// into its place on the canvas, the rest of the canvas transparent, as a viewer shows it before it
// plays. The header (the canvas, for an animation) gives the size before any pixel is decoded,
// and a frame's own size is checked against the canvas before it is.
#include <string.h>

#include <algorithm>

#include <webp/decode.h>
#include <webp/demux.h>

#include "prepare/decoders.h"

namespace prepare {
namespace {

// Serves both the header check in decode_webp and the row decoding in decode_still, so running out
// of data reads the same whether the header or the first row is missing.
std::string damaged(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return "not enough memory";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "a WebP feature libwebp does not read";
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return "damaged WebP (cut short before its first row)";
        default:
            return "damaged WebP (bad data)";
    }
}

struct IncrementalFree {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// Decodes `bytes` (a whole file, or a frame's chunks) into width x height pixels at `into`, rows
// `stride` bytes apart. A file cut short gives the rows it had, which `rows` tells.
VP8StatusCode decode_rows(const uint8_t* bytes, size_t size, int width, int height, uint8_t* into,
                          size_t stride, int* rows) {
    size_t span = stride * static_cast<size_t>(height - 1) + static_cast<size_t>(width) * 4;
    std::unique_ptr<WebPIDecoder, IncrementalFree> decoder(
        WebPINewRGB(MODE_RGBA, into, span, static_cast<int>(stride)));
    if (!decoder) {
        return VP8_STATUS_OUT_OF_MEMORY;
    }
    VP8StatusCode status = WebPIUpdate(decoder.get(), bytes, size);
    *rows = height;
    if (status == VP8_STATUS_SUSPENDED &&
        (!WebPIDecGetRGB(decoder.get(), rows, nullptr, nullptr, nullptr) || *rows <= 0)) {
        return VP8_STATUS_NOT_ENOUGH_DATA;
    }
    return status;
}

// The outcome of decode_rows as the picture's: whole, cut short or refused.
bool finish(VP8StatusCode status, int rows, SourcePicture* picture, std::string* why) {
    if (status == VP8_STATUS_OK) {
        return true;
    }
    if (status == VP8_STATUS_SUSPENDED) {
        picture->damage = cut_short_after(rows);
        return true;
    }
    *why = damaged(status);
    return false;
}

bool decode_still(const uint8_t* bytes, size_t size, const WebPBitstreamFeatures& features,
                  SourcePicture* picture, std::string* why) {
    if (!allocate_picture(features.width, features.height, features.width, features.height, picture,
                          why)) {
        return false;
    }
    int rows = 0;
    VP8StatusCode status =
        decode_rows(bytes, size, picture->width, picture->height, picture->rgba.get(),
                    static_cast<size_t>(picture->width) * 4, &rows);
    return finish(status, rows, picture, why);
}

struct DemuxFree {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// Where the first frame lies on the canvas, and its chunks.
struct FirstFrame {
    int64_t x = 0;
    int64_t y = 0;
    int width = 0;
    int height = 0;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

uint32_t le24(const uint8_t* at) {
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16;
}

// The demuxer gives only a frame whose chunks are all there; a file cut short inside its first
// frame has that frame's start, found here among the file's chunks.
bool find_cut_first_frame(const uint8_t* bytes, size_t size, FirstFrame* frame) {
    constexpr size_t CHUNK_HEADER = 8;
    constexpr size_t FRAME_HEADER = 16;
    size_t at = 12;
    while (at + CHUNK_HEADER <= size) {
        uint64_t length = uint64_t{le24(bytes + at + 4)} | uint64_t{bytes[at + 7]} << 24;
        if (memcmp(bytes + at, "ANMF", 4) == 0) {
            const uint8_t* header = bytes + at + CHUNK_HEADER;
            if (at + CHUNK_HEADER + FRAME_HEADER > size || length < FRAME_HEADER) {
                return false;
            }
            frame->x = int64_t{2} * le24(header);
            frame->y = int64_t{2} * le24(header + 3);
            frame->width = static_cast<int>(le24(header + 6)) + 1;
            frame->height = static_cast<int>(le24(header + 9)) + 1;
            frame->bytes = header + FRAME_HEADER;
            size_t start = at + CHUNK_HEADER + FRAME_HEADER;
            frame->size =
                static_cast<size_t>(std::min<uint64_t>(length - FRAME_HEADER, size - start));
            return true;
        }
        at += CHUNK_HEADER + static_cast<size_t>(std::min<uint64_t>(length + (length & 1), size));
    }
    return false;
}

bool first_frame(const uint8_t* bytes, size_t size, WebPDemuxer* demux, FirstFrame* frame) {
    WebPIterator iterator;
    if (!WebPDemuxGetFrame(demux, 1, &iterator)) {
        return find_cut_first_frame(bytes, size, frame);
    }
    *frame = {iterator.x_offset, iterator.y_offset,       iterator.width,
              iterator.height,   iterator.fragment.bytes, iterator.fragment.size};
    WebPDemuxReleaseIterator(&iterator);
    return true;
}

bool decode_first_frame(const uint8_t* bytes, size_t size, const ReadRequest& request,
                        SourcePicture* picture, std::string* why) {
    WebPData data{bytes, size};
    WebPDemuxState state;
    std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemuxPartial(&data, &state));
    if (!demux || state == WEBP_DEMUX_PARSE_ERROR) {
        *why = "damaged WebP (its animation cannot be read)";
        return false;
    }
    int64_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    int64_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    if (!declared_size_allowed(width, height, request, why)) {
        return false;
    }
    FirstFrame frame;
    if (!first_frame(bytes, size, demux.get(), &frame)) {
        *why = "damaged WebP (cut short before its first frame)";
        return false;
    }
    if (frame.width <= 0 || frame.height <= 0 || frame.x + frame.width > width ||
        frame.y + frame.height > height) {
        *why = "damaged WebP (its first frame lies outside its canvas)";
        return false;
    }
    int w = static_cast<int>(width);
    int h = static_cast<int>(height);
    if (!allocate_picture(w, h, w, h, picture, why)) {
        return false;
    }
    size_t stride = static_cast<size_t>(w) * 4;
    uint8_t* corner = picture->rgba.get() + static_cast<size_t>(frame.y) * stride +
                      static_cast<size_t>(frame.x) * 4;
    int rows = 0;
    VP8StatusCode status =
        decode_rows(frame.bytes, frame.size, frame.width, frame.height, corner, stride, &rows);
    if (status == VP8_STATUS_SUSPENDED) {
        rows += static_cast<int>(frame.y);
    }
    return finish(status, rows, picture, why);
}

}  // namespace

// `request` only bounds the size here; no reduction is asked for, and the picture comes out at
// full size.
bool decode_webp(const uint8_t* bytes, size_t size, const ReadRequest& request,
                 SourcePicture* picture, std::string* why) {
    WebPBitstreamFeatures features;
    VP8StatusCode status = WebPGetFeatures(bytes, size, &features);
    if (status != VP8_STATUS_OK) {
        *why = damaged(status);
        return false;
    }
    if (!declared_size_allowed(features.width, features.height, request, why)) {
        return false;
    }
    bool read = features.has_animation ? decode_first_frame(bytes, size, request, picture, why)
                                       : decode_still(bytes, size, features, picture, why);
    // Either path can fail after allocating, so the buffer is released here for both.
    if (!read) {
        picture->rgba.reset();
    }
    return read;
}

}  // namespace prepare
