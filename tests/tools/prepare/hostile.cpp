/*
 * Assembles PNG, JPEG and WebP byte streams in memory. Small writers append integers to a caller's
 * vector, big-endian for PNG and JPEG, little-endian for RIFF; the chunk and segment helpers put a
 * length before a finished payload, so a payload has to be complete before it is framed. The
 * exported functions string these pieces together in file order and return the bytes. zlib and
 * libwebp do the real compression, and their failures surface as std::runtime_error. Nothing is
 * shared between calls.
 */
#include "tools/prepare/hostile.h"

#include <string.h>
#include <webp/encode.h>
#include <zlib.h>

#include <stdexcept>
#include <string>

namespace hostile {
namespace {

void put_be32(Bytes* out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out->push_back(static_cast<uint8_t>(value >> shift));
    }
}

void put_be16(Bytes* out, uint32_t value) {
    out->push_back(static_cast<uint8_t>(value >> 8));
    out->push_back(static_cast<uint8_t>(value));
}

// Least significant byte first; bytes above the count are dropped, so 0xffffffff in 3 bytes
// becomes ff ff ff.
void put_le(Bytes* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void append(Bytes* out, const Bytes& more) {
    out->insert(out->end(), more.begin(), more.end());
}

void png_chunk(Bytes* out, const char* type, const Bytes& data) {
    put_be32(out, static_cast<uint32_t>(data.size()));
    // Marks where the type begins: a PNG CRC covers type and data but not the length before them.
    // An offset survives the reallocations that the inserts may cause, where a pointer would not.
    size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    append(out, data);
    put_be32(out, static_cast<uint32_t>(
                      crc32(0, out->data() + start, static_cast<uInt>(out->size() - start))));
}

Bytes deflated(const Bytes& data) {
    // The worst-case size goes in as the buffer's capacity and comes back as the bytes used, hence
    // the resize below.
    uLongf size = compressBound(data.size());
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), data.size(), 9) != Z_OK) {
        throw std::runtime_error("zlib failed");
    }
    out.resize(size);
    return out;
}

Bytes png_ihdr(uint32_t width, uint32_t height) {
    Bytes ihdr;
    put_be32(&ihdr, width);
    put_be32(&ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, not interlaced
    return ihdr;
}

const uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

void jpeg_segment(Bytes* out, uint8_t marker, const Bytes& data) {
    out->push_back(0xff);
    out->push_back(marker);
    // A JPEG segment length counts its own two bytes, so 65 bytes of data are written as 67, and
    // data can be at most 65533 bytes.
    put_be16(out, static_cast<uint32_t>(data.size() + 2));
    append(out, data);
}

void riff_chunk(Bytes* out, const char* type, const Bytes& data) {
    out->insert(out->end(), type, type + 4);
    put_le(out, static_cast<uint32_t>(data.size()), 4);
    append(out, data);
    // RIFF chunks start at even offsets; the padding byte is not counted in the chunk's own size.
    if (data.size() % 2) {
        out->push_back(0);
    }
}

Bytes riff_webp(const Bytes& chunks) {
    Bytes out{'R', 'I', 'F', 'F'};
    // The RIFF size covers the WEBP tag as well as the chunks.
    put_le(&out, static_cast<uint32_t>(chunks.size() + 4), 4);
    out.insert(out.end(), {'W', 'E', 'B', 'P'});
    append(&out, chunks);
    return out;
}

Bytes vp8x(uint8_t flags, uint32_t width, uint32_t height) {
    Bytes data{flags, 0, 0, 0};
    // Sides are stored less one in 24 bits: 2^24 becomes ff ff ff and still fits. A side of 0
    // would wrap to the same bytes.
    put_le(&data, width - 1, 3);
    put_le(&data, height - 1, 3);
    return data;
}

}  // namespace

Bytes png_of_text_chunks(int chunks, uint32_t inflated) {
    Bytes out(PNG_SIGNATURE, PNG_SIGNATURE + sizeof PNG_SIGNATURE);
    png_chunk(&out, "IHDR", png_ihdr(1, 1));
    Bytes text{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};  // keyword, deflate
    // Compressed once and reused for each chunk, so building many chunks costs a single deflate.
    append(&text, deflated(Bytes(inflated, 'a')));
    for (int i = 0; i < chunks; ++i) {
        png_chunk(&out, "zTXt", text);
    }
    // One row of the 1 x 1 picture: filter type 0, then a grey RGB pixel.
    png_chunk(&out, "IDAT", deflated(Bytes{0, 128, 128, 128}));
    png_chunk(&out, "IEND", {});
    return out;
}

Bytes png_header(uint32_t width, uint32_t height, uint32_t idat_bytes) {
    Bytes out(PNG_SIGNATURE, PNG_SIGNATURE + sizeof PNG_SIGNATURE);
    png_chunk(&out, "IHDR", png_ihdr(width, height));
    // Written by hand because the file stops inside this chunk: no CRC and no IEND follow the
    // zeros.
    put_be32(&out, idat_bytes);
    out.insert(out.end(), {'I', 'D', 'A', 'T'});
    out.resize(out.size() + idat_bytes);
    return out;
}

Bytes jpeg_of_empty_scans(int width, int height, int scans, int components, int h, int v) {
    Bytes out{0xff, 0xd8};
    Bytes quantisation{0};  // table 0, 8 bits
    quantisation.resize(65, 1);
    jpeg_segment(&out, 0xdb, quantisation);
    Bytes frame{8};
    put_be16(&frame, static_cast<uint32_t>(height));
    put_be16(&frame, static_cast<uint32_t>(width));
    frame.push_back(static_cast<uint8_t>(components));
    for (int c = 1; c <= components; ++c) {
        bool luma = c == 1 && components == 3;
        // Id, sampling, quantisation table. With 2 x 2 luma the sampling byte is 0x22; the other
        // components, and all four of CMYK, have 0x11.
        frame.insert(frame.end(),
                     {static_cast<uint8_t>(c), static_cast<uint8_t>(luma ? h << 4 | v : 0x11), 0});
    }
    jpeg_segment(&out, 0xc2, frame);  // progressive
    // One code of one bit for each table: a difference of 0, an end of block.
    for (uint8_t table : {uint8_t{0x00}, uint8_t{0x10}}) {
        // Table class and number, then 16 counts of codes by length: one of 1 bit, none longer.
        // The symbol 0 follows.
        Bytes huffman{table, 1};
        huffman.resize(17, 0);
        huffman.push_back(0);
        jpeg_segment(&out, 0xc4, huffman);
    }
    Bytes dc_scan{static_cast<uint8_t>(components)};
    for (int c = 1; c <= components; ++c) {
        dc_scan.insert(dc_scan.end(), {static_cast<uint8_t>(c), 0});
    }
    // Spectral range 0 to 0 makes this the DC scan. It counts as the first, so 999 scans are this
    // one and 998 AC scans.
    dc_scan.insert(dc_scan.end(), {0, 0, 0});
    jpeg_segment(&out, 0xda, dc_scan);
    for (int i = 1; i < scans; ++i) {
        jpeg_segment(&out, 0xda, Bytes{1, 1, 0, 1, 63, 0});  // the luma's AC, again and again
    }
    out.insert(out.end(), {0xff, 0xd9});
    return out;
}

Bytes lossless_chunk(int width, int height) {
    // The cast makes the whole product size_t; 30000 x 30000 x 4 would overflow an int.
    Bytes grey(static_cast<size_t>(width) * height * 4, 128);
    for (size_t i = 3; i < grey.size(); i += 4) {
        grey[i] = 255;
    }
    uint8_t* encoded = nullptr;
    size_t size = WebPEncodeLosslessRGBA(grey.data(), width, height, width * 4, &encoded);
    // 12 bytes of RIFF header and 8 of chunk header are the least a file can have; a failed encode
    // returns 0 and ends here too.
    if (size < 20) {
        throw std::runtime_error("libwebp could not encode");
    }
    // The file is RIFF, its size, WEBP, then the one VP8L chunk.
    Bytes chunk(encoded + 12, encoded + size);
    WebPFree(encoded);
    return chunk;
}

Bytes animated_webp(uint32_t canvas_width, uint32_t canvas_height, int frame_width,
                    int frame_height) {
    Bytes chunks;
    riff_chunk(&chunks, "VP8X", vp8x(0x02, canvas_width, canvas_height));
    Bytes animation;
    put_le(&animation, 0xffffffff, 4);  // background
    put_le(&animation, 0, 2);           // loops for ever
    riff_chunk(&chunks, "ANIM", animation);
    Bytes frame;
    put_le(&frame, 0, 3);
    put_le(&frame, 0, 3);
    put_le(&frame, static_cast<uint32_t>(frame_width - 1), 3);
    put_le(&frame, static_cast<uint32_t>(frame_height - 1), 3);
    put_le(&frame, 100, 3);  // milliseconds
    frame.push_back(0);
    // The picture's chunk, header included, nests inside the ANMF payload after its 16 bytes of
    // position, size, duration and flags.
    append(&frame, lossless_chunk(frame_width, frame_height));
    riff_chunk(&chunks, "ANMF", frame);
    return riff_webp(chunks);
}

Bytes webp_canvas_header(uint32_t width, uint32_t height) {
    Bytes chunks;
    riff_chunk(&chunks, "VP8X", vp8x(0, width, height));
    // The picture is 1 x 1 whatever canvas the header claims, so the file stays tiny.
    append(&chunks, lossless_chunk(1, 1));
    return riff_webp(chunks);
}

}  // namespace hostile
