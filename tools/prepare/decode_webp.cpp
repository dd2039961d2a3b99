// WebP through libwebp: a still picture through its incremental decoder, which says how many rows
// a cut-short file gave; an animation's first frame through its demuxer. The header (the canvas,
// for an animation) gives the size before any pixel is decoded.
#include <string.h>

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

// The decoder writes straight into `picture->rgba`, so the buffer is allocated first and has to
// outlive the decoder. The decoder is a local and is gone by the time decode_webp drops the buffer
// on failure.
bool decode_still(const uint8_t* bytes, size_t size, const WebPBitstreamFeatures& features,
                  SourcePicture* picture, std::string* why) {
    if (!allocate_picture(features.width, features.height, features.width, features.height, picture,
                          why)) {
        return false;
    }
    size_t row_bytes = static_cast<size_t>(picture->width) * 4;
    // Rows are packed without padding: a picture 100 wide and 50 high has a stride of 400 bytes
    // and a buffer of 20000.
    std::unique_ptr<WebPIDecoder, IncrementalFree> decoder(WebPINewRGB(
        MODE_RGBA, picture->rgba.get(), row_bytes * picture->height, static_cast<int>(row_bytes)));
    if (!decoder) {
        *why = "not enough memory";
        return false;
    }
    // The whole file goes in at once, so a suspended status means the data ended before the
    // picture did.
    VP8StatusCode status = WebPIUpdate(decoder.get(), bytes, size);
    if (status == VP8_STATUS_OK) {
        return true;
    }
    int rows = 0;
    // `rows` counts the rows finished from the top. Those below keep the transparent black from
    // allocate_picture, and with no row finished the file counts as damaged.
    if (status == VP8_STATUS_SUSPENDED &&
        WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr) && rows > 0) {
        picture->damage = cut_short_after(rows);
        return true;
    }
    *why = damaged(status == VP8_STATUS_SUSPENDED ? VP8_STATUS_NOT_ENOUGH_DATA : status);
    return false;
}

struct AnimationFree {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The frame comes already drawn onto the canvas, so the picture takes the canvas's size even where
// the frame covers less of it.
bool decode_first_frame(const uint8_t* bytes, size_t size, const ReadRequest& request,
                        SourcePicture* picture, std::string* why) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        *why = "a WebP feature libwebp does not read";
        return false;
    }
    // Set after the init call, which fills in the defaults and would overwrite them.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData data{bytes, size};
    std::unique_ptr<WebPAnimDecoder, AnimationFree> decoder(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) {
        *why = "damaged WebP (its animation cannot be read)";
        return false;
    }
    if (!declared_size_allowed(info.canvas_width, info.canvas_height, request, why)) {
        return false;
    }
    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp)) {
        *why = "damaged WebP (its first frame cannot be read)";
        return false;
    }
    int width = static_cast<int>(info.canvas_width);
    int height = static_cast<int>(info.canvas_height);
    if (!allocate_picture(width, height, width, height, picture, why)) {
        return false;
    }
    // `frame` points into memory the decoder owns, so the pixels are copied out before the decoder
    // is deleted on return. Its rows are packed too: a 10 x 5 canvas is 200 bytes.
    memcpy(picture->rgba.get(), frame, static_cast<size_t>(width) * height * 4);
    return true;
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
