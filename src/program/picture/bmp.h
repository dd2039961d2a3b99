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
// The reader is tolerant: header bytes beyond the end of the file read as 0, pixel bytes beyond it
// as 255. It refuses a file that is not "BM", whose information header is not 40 bytes long or
// whose pixels are not 8 bits, and a size no record can hold.
#pragma once

#include <stdint.h>

#include "program/picture/cm.h"

enum : int32_t {
    BMP_FILE_HEADER_SIZE = 14,
    BMP_INFO_HEADER_SIZE = 40,
    BMP_COLOUR_TABLE_SIZE = 1024,
    BMP_PIXEL_OFFSET = BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE + BMP_COLOUR_TABLE_SIZE,  // 1078
};

// The leading part of a BMP file, byte for byte as it stands in the file.
struct BmpHeaderBlock {
    uint8_t file_header[BMP_FILE_HEADER_SIZE];
    uint8_t info_header[BMP_INFO_HEADER_SIZE];
    uint8_t colour_table[BMP_COLOUR_TABLE_SIZE];
};

// Returns 1 when the picture was read into `picture` and its colour table into `palette`, 0
// otherwise. A file that cannot be opened leaves both untouched; once it is open the record's old
// buffer is released, and `palette` is written only when the pixels have a buffer.
int bmp_read(const char* name, CM* picture, uint8_t* palette);

// Creates or replaces the file with the record's pixels (bottom row first) and `palette`. Returns 1
// when every byte reached the file and it was closed cleanly, 0 otherwise.
int bmp_write(const char* name, const CM* picture, const uint8_t* palette);
