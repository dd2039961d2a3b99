#include "program/picture/bmp.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

namespace {

// Offsets of the fields used here, counted from the first byte of the file.
enum : int32_t {
    BF_TYPE = 0,
    BF_SIZE = 2,
    BF_OFF_BITS = 10,
    BI_SIZE = 14,
    BI_WIDTH = 18,
    BI_HEIGHT = 22,
    BI_PLANES = 26,
    BI_BIT_COUNT = 28,
    BI_SIZE_IMAGE = 34,
    BI_CLR_IMPORTANT = 50,
};

constexpr uint16_t BMP_MAGIC = 0x4D42;  // "BM" read as a little-endian 16-bit value
constexpr uint8_t FILL_PAST_END = 255;

static_assert(sizeof(BmpHeaderBlock) == BMP_PIXEL_OFFSET, "the block mirrors the file's bytes");

uint8_t* bytes_of(BmpHeaderBlock* block) {
    return reinterpret_cast<uint8_t*>(block);
}

uint32_t get_u16(const uint8_t* bytes, int32_t offset) {
    return static_cast<uint32_t>(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t get_u32(const uint8_t* bytes, int32_t offset) {
    return get_u16(bytes, offset) | get_u16(bytes, offset + 2) << 16;
}

int32_t get_i32(const uint8_t* bytes, int32_t offset) {
    uint32_t value = get_u32(bytes, offset);
    // Two's complement without relying on an implementation-defined conversion.
    return value <= INT32_MAX ? static_cast<int32_t>(value) : -static_cast<int32_t>(~value) - 1;
}

void put_u16(uint8_t* bytes, int32_t offset, uint32_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(uint8_t* bytes, int32_t offset, uint32_t value) {
    put_u16(bytes, offset, value & 0xFFFF);
    put_u16(bytes, offset + 2, value >> 16);
}

// A record describes at most 2^31 - 1 bytes, row y starting at y * stride: a header outside that
// (a count beyond 32 bits, or a negative width and height that multiply to a positive count) is
// refused before anything is allocated.
bool describable(int32_t width, int32_t height) {
    int64_t count = cm_byte_count(width, height);
    return !(width < 0 && height < 0) && count >= INT32_MIN && count <= INT32_MAX &&
           cm_byte_count(width, 1) <= INT32_MAX;
}

// Moves to the first pixel byte. An offset beyond what the stream can address (LONG_MAX is 2^31 - 1
// where long has 32 bits) lies past the end of any file the stream can hold.
bool seek_to_pixels(FILE* file, uint32_t offset) {
    constexpr uint64_t FURTHEST_SEEK = LONG_MAX;
    if (uint64_t{offset} > FURTHEST_SEEK) {
        return false;
    }
    fseek(file, static_cast<long>(offset), SEEK_SET);
    return true;
}

// Rows come bottom row first. Once the file has ended, everything still asked for is 255: the rest
// of the current row and every row above it, which lie together at the start of the buffer.
void read_rows(FILE* file, CM* picture, bool past_end) {
    size_t stride = static_cast<size_t>(picture->stride);
    for (int32_t r = picture->height - 1; r >= 0; --r) {
        uint8_t* row = picture->pixels + static_cast<size_t>(r) * stride;
        size_t got = past_end ? 0 : fread(row, 1, stride, file);
        if (got < stride) {
            memset(row + got, FILL_PAST_END, stride - got);
            memset(picture->pixels, FILL_PAST_END, static_cast<size_t>(r) * stride);
            return;
        }
    }
}

void fill_palette(uint8_t* palette, const uint8_t* colour_table) {
    for (int i = 0; i < 256; ++i) {
        palette[3 * i + 0] = colour_table[4 * i + 2];
        palette[3 * i + 1] = colour_table[4 * i + 1];
        palette[3 * i + 2] = colour_table[4 * i + 0];
    }
}

int refuse(FILE* file) {
    fclose(file);
    return 0;
}

}  // namespace

int bmp_read(const char* name, CM* picture, uint8_t* palette) {
    BmpHeaderBlock block;
    memset(&block, 0, sizeof block);
    const uint8_t* header = bytes_of(&block);

    FILE* file = fopen(name, "rb");
    if (!file) {
        return 0;
    }
    fread(block.file_header, 1, sizeof block.file_header, file);
    fread(block.info_header, 1, sizeof block.info_header, file);
    fread(block.colour_table, 1, sizeof block.colour_table, file);
    bool past_end = !seek_to_pixels(file, get_u32(header, BF_OFF_BITS));

    cm_free(picture);
    cm_init(picture);
    if (get_u16(header, BF_TYPE) != BMP_MAGIC || get_u32(header, BI_SIZE) != BMP_INFO_HEADER_SIZE ||
        get_u16(header, BI_BIT_COUNT) != 8) {
        return refuse(file);
    }
    int32_t width = get_i32(header, BI_WIDTH);
    int32_t height = get_i32(header, BI_HEIGHT);
    if (!describable(width, height)) {
        return refuse(file);
    }
    picture->width = width;
    picture->height = height;
    cm_alloc(picture);
    if (!picture->pixels) {
        return refuse(file);
    }
    fill_palette(palette, block.colour_table);
    read_rows(file, picture, past_end);
    fclose(file);
    return 1;
}

namespace {

int64_t record_bytes(const CM* picture) {
    return static_cast<int64_t>(picture->stride) * picture->height;
}

void fill_header(BmpHeaderBlock* block, const CM* picture, const uint8_t* palette) {
    uint8_t* header = bytes_of(block);
    uint32_t image_size = static_cast<uint32_t>(record_bytes(picture));
    put_u16(header, BF_TYPE, BMP_MAGIC);
    put_u32(header, BF_SIZE, BMP_PIXEL_OFFSET + image_size);
    put_u32(header, BF_OFF_BITS, BMP_PIXEL_OFFSET);
    put_u32(header, BI_SIZE, BMP_INFO_HEADER_SIZE);
    put_u32(header, BI_WIDTH, static_cast<uint32_t>(picture->stride));
    put_u32(header, BI_HEIGHT, static_cast<uint32_t>(picture->height));
    put_u16(header, BI_PLANES, 1);
    put_u16(header, BI_BIT_COUNT, 8);
    put_u32(header, BI_SIZE_IMAGE, image_size);
    put_u32(header, BI_CLR_IMPORTANT, 256);
    for (int i = 0; i < 256; ++i) {
        block->colour_table[4 * i + 0] = palette[3 * i + 2];
        block->colour_table[4 * i + 1] = palette[3 * i + 1];
        block->colour_table[4 * i + 2] = palette[3 * i + 0];
    }
}

bool write_rows(FILE* file, const CM* picture) {
    size_t stride = static_cast<size_t>(picture->stride);
    for (int32_t r = picture->height - 1; r >= 0; --r) {
        if (fwrite(picture->pixels + static_cast<size_t>(r) * stride, 1, stride, file) != stride) {
            return false;
        }
    }
    return true;
}

}  // namespace

int bmp_write(const char* name, const CM* picture, const uint8_t* palette) {
    if (!picture->pixels && record_bytes(picture) > 0) {
        return 0;
    }
    FILE* file = fopen(name, "wb");
    if (!file) {
        return 0;
    }
    BmpHeaderBlock block;
    memset(&block, 0, sizeof block);
    fill_header(&block, picture, palette);
    bool written =
        fwrite(&block, 1, sizeof block, file) == sizeof block && write_rows(file, picture);
    // A full disk often shows only when the buffer is flushed or the file closed.
    written = fflush(file) == 0 && written;
    written = fclose(file) == 0 && written;
    return written ? 1 : 0;
}
