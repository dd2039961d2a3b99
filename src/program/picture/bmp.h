// Reading and writing uncompressed 8-bit BMP files with a 40-byte information header.
//
// The colours travel beside the record in a 768-byte palette of (red, green, blue) entries, 8 bits
// each; in the file they are stored as (blue, green, red, 0).
//
//   CM picture;
//   uint8_t palette[768];
//   cm_init(&picture);
//   if (bmp_read("default.bmp", &picture, palette)) { ... }
//   cm_free(&picture);
//
// The reader also runs over any source of bytes, such as a picture already in memory:
//
//   BmpMemory memory = {bytes, size, 0};
//   BmpSource source = bmp_memory_source(&memory);
//   bmp_read_from(&source, &picture, palette);
//
// The reader is tolerant: header bytes beyond the end of the file read as 0, pixel bytes beyond it
// as 255. It refuses a file that is not "BM", whose information header is not 40 bytes long or
// whose pixels are not 8 bits, and a size no record can hold.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "program/picture/cm.h"

enum : int32_t {
    BMP_FILE_HEADER_SIZE = 14,
    BMP_INFO_HEADER_SIZE = 40,
    BMP_PALETTE_ENTRIES = 256,                        // every colour an 8-bit pixel can name
    BMP_COLOUR_TABLE_SIZE = 4 * BMP_PALETTE_ENTRIES,  // (blue, green, red, 0) each
    BMP_PIXEL_OFFSET = BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE + BMP_COLOUR_TABLE_SIZE,  // 1078
};

// Where the header's fields lie, counted from the first byte of the file; all little-endian.
enum : int32_t {
    BF_TYPE = 0,  // "BM"
    BF_SIZE = 2,
    BF_OFF_BITS = 10,  // where the pixels start
    BI_SIZE = 14,      // the information header's length
    BI_WIDTH = 18,
    BI_HEIGHT = 22,  // positive: bottom row first
    BI_PLANES = 26,
    BI_BIT_COUNT = 28,
    BI_COMPRESSION = 30,
    BI_SIZE_IMAGE = 34,
    BI_CLR_USED = 46,
    BI_CLR_IMPORTANT = 50,
    BMP_COLOUR_TABLE_AT = BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE,  // 54
};

// The leading part of a BMP file, byte for byte as it stands in the file.
struct BmpHeaderBlock {
    uint8_t file_header[BMP_FILE_HEADER_SIZE];
    uint8_t info_header[BMP_INFO_HEADER_SIZE];
    uint8_t colour_table[BMP_COLOUR_TABLE_SIZE];
};

// Whether the reader takes a file, decided from its first bytes as the reader has them: the file
// header and the information header (BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE bytes), those
// beyond the end of a short file read as 0. The tests run in this order; the first that fails
// names the refusal.
enum BmpRefusal {
    BMP_TAKEN,
    BMP_NOT_BM,                // bfType is not "BM"
    BMP_INFO_HEADER_NOT_40,    // biSize is not 40
    BMP_NOT_8_BITS,            // biBitCount is not 8
    BMP_SIZE_NOT_DESCRIBABLE,  // biWidth and biHeight give a size no record can hold
};
BmpRefusal bmp_refusal(const uint8_t* headers);

// Where the reader takes its bytes from. `read` copies up to `count` of the next bytes into `into`
// and returns how many it copied, fewer only at the end; `skip` moves on by `count` bytes, as far
// as the source goes.
struct BmpSource {
    void* context;
    size_t (*read)(void* context, uint8_t* into, size_t count);
    void (*skip)(void* context, uint32_t count);
};

// A picture held in memory, read from `at` on.
struct BmpMemory {
    const uint8_t* bytes;
    size_t size;
    size_t at;
};
BmpSource bmp_memory_source(BmpMemory* memory);

// Reads a picture from the start of `source`, as bmp_read does from a file it has opened. The
// source is read once, from start to end, without going back: a pipe serves as well as a file.
int bmp_read_from(const BmpSource* source, CM* picture, uint8_t* palette);

// Returns 1 when the picture was read into `picture` and its colour table into `palette`, 0
// otherwise. A file that cannot be opened leaves both untouched; once it is open the record's old
// buffer is released, and `palette` is written only when the pixels have a buffer.
int bmp_read(const char* name, CM* picture, uint8_t* palette);

// Creates or replaces the file with the record's pixels (bottom row first) and `palette`. Returns 1
// when every byte reached the file and it was closed cleanly, 0 otherwise.
int bmp_write(const char* name, const CM* picture, const uint8_t* palette);
// The same bytes to a stream that is open for writing, which stays open. 1 when every byte reached
// the stream and it was flushed, 0 otherwise.
int bmp_write_to(FILE* file, const CM* picture, const uint8_t* palette);
