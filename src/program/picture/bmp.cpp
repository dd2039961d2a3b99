#include "program/picture/bmp.h"

#include <stdio.h>
#include <string.h>

namespace {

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

// The pixel bytes, in file order: those that came in with the header block, when the pixels start
// inside it, then the rest of the source.
struct PixelBytes {
    const BmpSource* source;
    const uint8_t* held;
    size_t held_count;
    bool ended;  // the source has nothing more
};

// The source has been read up to the end of the header block, `got` bytes of it, fewer when the
// file is shorter. Pixels that start inside what was read come from the block; pixels further on
// are reached by skipping, so that no source needs to go back.
PixelBytes pixel_bytes(const BmpSource* source, const uint8_t* block, size_t got, uint32_t offset) {
    if (offset < got) {
        return PixelBytes{source, block + offset, got - offset, got < sizeof(BmpHeaderBlock)};
    }
    bool ended = got < sizeof(BmpHeaderBlock);
    if (!ended) {
        source->skip(source->context, offset - static_cast<uint32_t>(got));
    }
    return PixelBytes{source, block, 0, ended};
}

size_t take_pixels(PixelBytes* bytes, uint8_t* into, size_t count) {
    size_t held = count < bytes->held_count ? count : bytes->held_count;
    memcpy(into, bytes->held, held);
    bytes->held += held;
    bytes->held_count -= held;
    if (held == count || bytes->ended) {
        return held;
    }
    return held + bytes->source->read(bytes->source->context, into + held, count - held);
}

// Rows come bottom row first. Once the file has ended, everything still asked for is 255: the rest
// of the current row and every row above it, which lie together at the start of the buffer.
void read_rows(PixelBytes* bytes, CM* picture) {
    size_t stride = static_cast<size_t>(picture->stride);
    for (int32_t r = picture->height - 1; r >= 0; --r) {
        uint8_t* row = picture->pixels + static_cast<size_t>(r) * stride;
        size_t got = take_pixels(bytes, row, stride);
        if (got < stride) {
            memset(row + got, FILL_PAST_END, stride - got);
            memset(picture->pixels, FILL_PAST_END, static_cast<size_t>(r) * stride);
            return;
        }
    }
}

void fill_palette(uint8_t* palette, const uint8_t* colour_table) {
    for (int i = 0; i < BMP_PALETTE_ENTRIES; ++i) {
        palette[3 * i + 0] = colour_table[4 * i + 2];
        palette[3 * i + 1] = colour_table[4 * i + 1];
        palette[3 * i + 2] = colour_table[4 * i + 0];
    }
}

size_t read_file(void* context, uint8_t* into, size_t count) {
    return fread(into, 1, count, static_cast<FILE*>(context));
}

void drop_bytes(FILE* file, uint32_t count) {
    uint8_t dropped[512];
    while (count > 0) {
        size_t want = count < sizeof dropped ? count : sizeof dropped;
        size_t got = fread(dropped, 1, want, file);
        if (got < want) {
            return;
        }
        count -= static_cast<uint32_t>(got);
    }
}

// Seeks in steps that a long holds also where it has 32 bits. A pipe cannot seek: its bytes are
// read and dropped instead, as a seek would pass them.
void skip_in_file(void* context, uint32_t count) {
    constexpr uint32_t LARGEST_STEP = uint32_t{1} << 30;
    FILE* file = static_cast<FILE*>(context);
    while (count > 0) {
        uint32_t step = count < LARGEST_STEP ? count : LARGEST_STEP;
        if (fseek(file, static_cast<long>(step), SEEK_CUR) != 0) {
            drop_bytes(file, count);
            return;
        }
        count -= step;
    }
}

size_t read_memory(void* context, uint8_t* into, size_t count) {
    BmpMemory* memory = static_cast<BmpMemory*>(context);
    size_t left = memory->at < memory->size ? memory->size - memory->at : 0;
    size_t take = count < left ? count : left;
    memcpy(into, memory->bytes + memory->at, take);
    memory->at += take;
    return take;
}

void skip_in_memory(void* context, uint32_t count) {
    BmpMemory* memory = static_cast<BmpMemory*>(context);
    size_t left = memory->at < memory->size ? memory->size - memory->at : 0;
    memory->at += count < left ? count : left;
}

}  // namespace

BmpRefusal bmp_refusal(const uint8_t* headers) {
    if (get_u16(headers, BF_TYPE) != BMP_MAGIC) {
        return BMP_NOT_BM;
    }
    if (get_u32(headers, BI_SIZE) != BMP_INFO_HEADER_SIZE) {
        return BMP_INFO_HEADER_NOT_40;
    }
    if (get_u16(headers, BI_BIT_COUNT) != 8) {
        return BMP_NOT_8_BITS;
    }
    if (!describable(get_i32(headers, BI_WIDTH), get_i32(headers, BI_HEIGHT))) {
        return BMP_SIZE_NOT_DESCRIBABLE;
    }
    return BMP_TAKEN;
}

BmpSource bmp_memory_source(BmpMemory* memory) {
    return BmpSource{memory, read_memory, skip_in_memory};
}

int bmp_read_from(const BmpSource* source, CM* picture, uint8_t* palette) {
    BmpHeaderBlock block;
    memset(&block, 0, sizeof block);
    const uint8_t* header = bytes_of(&block);
    size_t got = source->read(source->context, bytes_of(&block), sizeof block);

    cm_free(picture);
    cm_init(picture);
    if (bmp_refusal(header) != BMP_TAKEN) {
        return 0;
    }
    picture->width = get_i32(header, BI_WIDTH);
    picture->height = get_i32(header, BI_HEIGHT);
    cm_alloc(picture);
    if (!picture->pixels) {
        return 0;
    }
    fill_palette(palette, block.colour_table);
    PixelBytes pixels = pixel_bytes(source, header, got, get_u32(header, BF_OFF_BITS));
    read_rows(&pixels, picture);
    return 1;
}

int bmp_read(const char* name, CM* picture, uint8_t* palette) {
    FILE* file = fopen(name, "rb");
    if (!file) {
        return 0;
    }
    BmpSource source = {file, read_file, skip_in_file};
    int result = bmp_read_from(&source, picture, palette);
    fclose(file);
    return result;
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
    put_u32(header, BI_CLR_IMPORTANT, BMP_PALETTE_ENTRIES);
    for (int i = 0; i < BMP_PALETTE_ENTRIES; ++i) {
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

int bmp_write_to(FILE* file, const CM* picture, const uint8_t* palette) {
    if (!picture->pixels && record_bytes(picture) > 0) {
        return 0;
    }
    BmpHeaderBlock block;
    memset(&block, 0, sizeof block);
    fill_header(&block, picture, palette);
    bool written =
        fwrite(&block, 1, sizeof block, file) == sizeof block && write_rows(file, picture);
    // A full disk often shows only when the buffer is flushed or the file closed.
    return fflush(file) == 0 && written ? 1 : 0;
}

int bmp_write(const char* name, const CM* picture, const uint8_t* palette) {
    if (!picture->pixels && record_bytes(picture) > 0) {
        return 0;
    }
    FILE* file = fopen(name, "wb");
    if (!file) {
        return 0;
    }
    int written = bmp_write_to(file, picture, palette);
    return fclose(file) == 0 && written ? 1 : 0;
}
