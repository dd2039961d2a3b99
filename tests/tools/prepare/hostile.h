// Small files made to cost a reader far more than their size: many text chunks, many empty scans,
// a large animated canvas. Made here, byte by byte, so that none is kept as a file; the tests, the
// fuzz target's seeds and the benchmark of their cost all take them from these functions.
#pragma once

#include <stdint.h>

#include <vector>

namespace hostile {

using Bytes = std::vector<uint8_t>;

// A 1 x 1 PNG whose `chunks` zTXt chunks each inflate to `inflated` bytes.
Bytes png_of_text_chunks(int chunks, uint32_t inflated);

// A PNG whose header says width x height, followed by `idat_bytes` of an IDAT chunk's zero data.
Bytes png_header(uint32_t width, uint32_t height, uint32_t idat_bytes);

// A progressive JPEG of width x height with `scans` scans and no data in any: each scan ends at
// once, at the next scan's marker. `components` is 3 (YCbCr, sampled `h` x `v` in luma) or 4
// (CMYK).
Bytes jpeg_of_empty_scans(int width, int height, int scans, int components, int h, int v);

// An animated WebP whose canvas is canvas_width x canvas_height and whose only frame is a
// frame_width x frame_height lossless picture.
Bytes animated_webp(uint32_t canvas_width, uint32_t canvas_height, int frame_width,
                    int frame_height);

// A WebP of an extended header alone that says width x height (up to 2^24 on a side).
Bytes webp_canvas_header(uint32_t width, uint32_t height);

// A lossless WebP chunk (VP8L) of width x height pixels, opaque mid grey, with its chunk header.
Bytes lossless_chunk(int width, int height);

}  // namespace hostile
