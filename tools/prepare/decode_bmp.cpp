// BMP, read here: the kinds that paint programs and cameras' tools write (1, 4 and 8 bits through
// a colour table, 16 and 32 bits with or without bit masks, 24 bits, and 4 and 8 bits run-length
// compressed), rows bottom first or top first, with the old 12-byte header or any of the later
// ones. Pixels that a run-length compressed picture skips are transparent.
//
// Every field is read as a number in 64 bits before it is used, and every byte through one bounds
// check, so that no header can make the reader step outside the file or its picture. A file that
// ends before its last row gives the rows that are there.
#include <string.h>

#include <algorithm>

#include "prepare/decoders.h"

namespace prepare {
namespace {

struct Bytes {
    const uint8_t* data;
    size_t size;

    // Little-endian fields; past the end of the file they read as 0.
    uint32_t u8(uint64_t at) const { return at < size ? data[at] : 0; }
    uint32_t u16(uint64_t at) const { return u8(at) | u8(at + 1) << 8; }
    uint32_t u32(uint64_t at) const { return u16(at) | u16(at + 2) << 16; }
    int64_t i32(uint64_t at) const { return static_cast<int32_t>(u32(at)); }
};

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t BI_ALPHABITFIELDS = 6;

// One channel's bit mask: where it sits and how wide it is.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t top = 0;  // the mask's largest value, shifted down

    explicit Channel(uint32_t m = 0) : mask(m) {
        if (mask) {
            while (!((mask >> shift) & 1)) {
                ++shift;
            }
            top = mask >> shift;
        }
    }
    uint8_t value(uint32_t pixel, uint8_t absent) const {
        if (!top) {
            return absent;
        }
        return static_cast<uint8_t>((uint64_t{(pixel & mask) >> shift} * 255 + top / 2) / top);
    }
};

struct Header {
    uint64_t offset = 0;  // of the pixels
    uint64_t header_size = 0;
    int64_t width = 0;
    int64_t height = 0;  // negative: rows top first
    uint32_t bits = 0;
    uint32_t compression = BI_RGB;
    uint64_t colours_at = 0;
    uint64_t colour_bytes = 4;  // 3 in the old header
    uint64_t colours = 0;
    Channel red, green, blue, alpha;
};

void read_masks(const Bytes& file, Header* h) {
    if (h->compression == BI_BITFIELDS || h->compression == BI_ALPHABITFIELDS) {
        // After a 40-byte header the masks follow it; later headers hold them.
        h->red = Channel(file.u32(54));
        h->green = Channel(file.u32(58));
        h->blue = Channel(file.u32(62));
        bool alpha_given = h->compression == BI_ALPHABITFIELDS || h->header_size >= 56;
        h->alpha = Channel(alpha_given ? file.u32(66) : 0);
        if (h->header_size == 40) {
            h->colours_at += h->compression == BI_ALPHABITFIELDS ? 16 : 12;
        }
    } else if (h->bits == 16) {
        h->red = Channel(0x7c00);
        h->green = Channel(0x03e0);
        h->blue = Channel(0x001f);
    } else if (h->bits == 32) {
        h->red = Channel(0x00ff0000);
        h->green = Channel(0x0000ff00);
        h->blue = Channel(0x000000ff);
    }
}

bool has_picture_header(const Bytes& file) {
    uint32_t header_size = file.u32(14);
    return file.size >= 26 && (header_size == 12 || header_size >= 40);
}

bool read_header(const Bytes& file, const ReadRequest& request, Header* h, std::string* why) {
    h->offset = file.u32(10);
    h->header_size = file.u32(14);
    if (!has_picture_header(file)) {
        *why = "damaged BMP (no picture header)";
        return false;
    }
    if (h->header_size == 12) {
        h->width = file.u16(18);
        h->height = file.u16(20);
        h->bits = file.u16(24);
        h->colour_bytes = 3;
    } else {
        h->width = file.i32(18);
        h->height = file.i32(22);
        h->bits = file.u16(28);
        h->compression = file.u32(30);
        h->colours = file.u32(46);
    }
    h->colours_at = 14 + h->header_size;
    bool masked = h->compression == BI_BITFIELDS || h->compression == BI_ALPHABITFIELDS;
    bool run_length =
        (h->compression == BI_RLE8 && h->bits == 8) || (h->compression == BI_RLE4 && h->bits == 4);
    bool known_bits = h->bits == 1 || h->bits == 4 || h->bits == 8 || h->bits == 16 ||
                      h->bits == 24 || h->bits == 32;
    if (!known_bits || (h->compression != BI_RGB && !masked && !run_length) ||
        (masked && h->bits != 16 && h->bits != 32)) {
        *why = "a BMP of " + std::to_string(h->bits) + " bits a pixel with compression " +
               std::to_string(h->compression) + ", which lens-prepare does not read";
        return false;
    }
    if (h->bits <= 8 && (h->colours == 0 || h->colours > (1u << h->bits))) {
        h->colours = 1u << h->bits;
    }
    read_masks(file, h);
    return declared_size_allowed(h->width, h->height < 0 ? -h->height : h->height, request, why);
}

// The colour table, as far as it is there before the pixels; entries it lacks are black.
void read_colours(const Bytes& file, const Header& h, uint8_t table[256][3]) {
    memset(table, 0, 256 * 3);
    uint64_t end = std::min<uint64_t>(h.offset, file.size);
    for (uint64_t i = 0; i < h.colours && i < 256; ++i) {
        uint64_t at = h.colours_at + i * h.colour_bytes;
        if (at + 3 > end) {
            break;
        }
        table[i][0] = static_cast<uint8_t>(file.u8(at + 2));
        table[i][1] = static_cast<uint8_t>(file.u8(at + 1));
        table[i][2] = static_cast<uint8_t>(file.u8(at));
    }
}

struct RowReader {
    const Header& h;
    const uint8_t (*table)[3];

    void read(const uint8_t* in, int width, uint8_t* out) const {
        for (int x = 0; x < width; ++x, out += 4) {
            if (h.bits <= 8) {
                uint64_t bit = uint64_t{static_cast<unsigned>(x)} * h.bits;
                unsigned byte = in[bit / 8];
                unsigned index = (byte >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
                memcpy(out, table[index], 3);
                out[3] = 255;
            } else if (h.bits == 24) {
                const uint8_t* p = in + static_cast<size_t>(x) * 3;
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                out[3] = 255;
            } else {
                size_t size = h.bits / 8;
                const uint8_t* p = in + static_cast<size_t>(x) * size;
                uint32_t pixel = size == 2 ? uint32_t{p[0]} | uint32_t{p[1]} << 8
                                           : uint32_t{p[0]} | uint32_t{p[1]} << 8 |
                                                 uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
                out[0] = h.red.value(pixel, 0);
                out[1] = h.green.value(pixel, 0);
                out[2] = h.blue.value(pixel, 0);
                out[3] = h.alpha.value(pixel, 255);
            }
        }
    }
};

// Run-length compressed pixels: pairs of a count and an index (two indices, alternating, at 4
// bits), or after a count of 0 an end of row, the end of the picture, a move right and up, or a
// stretch of indices as they stand. Returns the rows finished before the data ended, all of them
// where it ended properly.
int64_t read_run_lengths(const Bytes& file, const Header& h, const uint8_t (*table)[3],
                         SourcePicture* picture) {
    const int64_t width = picture->width;
    const int64_t height = picture->height;
    bool four = h.bits == 4;
    int64_t x = 0;
    int64_t y = 0;  // in the file's order of rows
    auto put = [&](int64_t count, auto index_of) {
        int64_t row = h.height < 0 ? y : height - 1 - y;
        uint8_t* out = picture->rgba.get() + static_cast<size_t>(row * width) * 4;
        for (int64_t i = 0; i < count && x + i < width; ++i) {
            uint8_t* pixel = out + static_cast<size_t>(x + i) * 4;
            memcpy(pixel, table[index_of(i) & 0xff], 3);
            pixel[3] = 255;
        }
        x += count;
    };
    uint64_t at = h.offset;
    while (at + 2 <= file.size && y < height) {
        uint32_t count = file.u8(at);
        uint32_t value = file.u8(at + 1);
        at += 2;
        if (count > 0) {
            put(count, [&](int64_t i) { return four ? (i % 2 ? value & 15 : value >> 4) : value; });
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return height;
        } else if (value == 2) {
            x += file.u8(at);
            y += file.u8(at + 1);
            at += 2;
        } else {
            uint64_t bytes = four ? (value + 1) / 2 : value;
            if (at + bytes > file.size) {
                break;
            }
            uint64_t start = at;
            put(value, [&](int64_t i) {
                uint32_t byte = file.u8(start + static_cast<uint64_t>(four ? i / 2 : i));
                return four ? (i % 2 ? byte & 15 : byte >> 4) : byte;
            });
            at += bytes + bytes % 2;  // each stretch fills whole 16-bit words
        }
    }
    return std::min(y, height);
}

// Pictures with an alpha channel of nothing but zeros were written by programs that leave it
// unused; shown as transparent, they would be black.
void opaque_if_no_alpha(SourcePicture* picture, int64_t rows) {
    uint8_t* pixels = picture->rgba.get();
    size_t count = static_cast<size_t>(picture->width) * static_cast<size_t>(rows);
    for (size_t i = 0; i < count; ++i) {
        if (pixels[i * 4 + 3]) {
            return;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        pixels[i * 4 + 3] = 255;
    }
}

}  // namespace

bool bmp_declared_size(const uint8_t* bytes, size_t size, int64_t* width, int64_t* height) {
    Bytes file{bytes, size};
    if (!has_picture_header(file)) {
        return false;
    }
    bool old = file.u32(14) == 12;
    *width = old ? file.u16(18) : file.i32(18);
    int64_t signed_height = old ? file.u16(20) : file.i32(22);
    *height = signed_height < 0 ? -signed_height : signed_height;
    return true;
}

bool decode_bmp(const uint8_t* bytes, size_t size, const ReadRequest& request,
                SourcePicture* picture, std::string* why) {
    Bytes file{bytes, size};
    Header h;
    if (!read_header(file, request, &h, why)) {
        return false;
    }
    uint8_t table[256][3];
    read_colours(file, h, table);
    int width = static_cast<int>(h.width);
    int height = static_cast<int>(h.height < 0 ? -h.height : h.height);
    if (!allocate_picture(width, height, width, height, picture, why)) {
        return false;
    }
    if (h.compression == BI_RLE8 || h.compression == BI_RLE4) {
        int64_t rows = read_run_lengths(file, h, table, picture);
        if (rows == 0) {
            picture->rgba.reset();
            *why = "damaged BMP (cut short before its first row)";
            return false;
        }
        if (rows < height) {
            picture->damage = cut_short_after(rows);
        }
        return true;
    }
    uint64_t stride = (static_cast<uint64_t>(h.width) * h.bits + 31) / 32 * 4;
    uint64_t there = h.offset < size ? (size - h.offset) / stride : 0;
    int64_t rows = std::min<int64_t>(height, static_cast<int64_t>(there));
    if (rows == 0) {
        picture->rgba.reset();
        *why = "damaged BMP (cut short before its first row)";
        return false;
    }
    RowReader reader{h, table};
    for (int64_t y = 0; y < rows; ++y) {
        int64_t row = h.height < 0 ? y : height - 1 - y;
        reader.read(bytes + h.offset + static_cast<uint64_t>(y) * stride, width,
                    picture->rgba.get() + static_cast<size_t>(row) * width * 4);
    }
    if (h.alpha.top) {
        opaque_if_no_alpha(picture, height);
    }
    if (rows < height) {
        picture->damage = cut_short_after(rows);
    }
    return true;
}

}  // namespace prepare
