// What the picture reader and the program's load must make of a file, worked out from the file's
// bytes alone, without the reader's code. The fuzz target and the corpus tests hold the real code
// to it.
//
//   BmpExpectation e = expect_bmp(bytes, size);
//   if (e.outcome == BmpOutcome::read) {
//       RowSource top = expected_row_source(size, e, 0);  // where the record's row 0 comes from
//   }
#pragma once

#include <stddef.h>
#include <stdint.h>

enum class BmpOutcome {
    refused,           // not "BM", not a 40-byte header, not 8 bits, or a size no record holds
    no_buffer,         // stride x height is 0: no buffer and no message
    allocation_error,  // a negative count: the heap refuses it, and the message is printed
    read,              // the record holds the picture
};

struct BmpExpectation {
    BmpOutcome outcome = BmpOutcome::refused;
    // The record's fields afterwards: all 0 when refused, else as the header gives them.
    int32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    int64_t byte_count = 0;     // stride x height, in 64 bits
    uint32_t pixel_offset = 0;  // bfOffBits: where the bottom row starts in the file
};

enum : int32_t {
    EXPECTED_FILE_PREFIX = 1078,  // file header, information header, colour table
    EXPECTED_COLOUR_TABLE_AT = 54,
    EXPECTED_PALETTE_BYTES = 768,
    EXPECTED_SCREEN_BYTES = 64000,
    EXPECTED_MISSING_PIXEL = 255,  // a pixel byte beyond the end of the file
};

BmpExpectation expect_bmp(const uint8_t* file, size_t size);

// A header byte as the reader sees it: 0 beyond the end of the file.
uint8_t expected_header_byte(const uint8_t* file, size_t size, size_t offset);

// Where row `row` of the record (row 0 the top) starts in the file, and how many of its `stride`
// bytes the file still holds there; the rest of the row reads as 255.
struct RowSource {
    uint64_t file_offset;
    size_t bytes_in_file;
};
RowSource expected_row_source(size_t size, const BmpExpectation& e, int32_t row);

// The 768-byte (red, green, blue) palette a read gives: the table at offset 54, 0 beyond the file.
void expected_palette(const uint8_t* file, size_t size, uint8_t* palette);

// The 64,000 bytes the load puts on the screen after a read: the record's first bytes, and 0 where
// the record has fewer.
void expected_screen(const uint8_t* file, size_t size, const BmpExpectation& e, uint8_t* screen);

// What the reader prints on standard output: the allocation message, or nothing. `text` holds at
// least 64 bytes; returns the length.
size_t expected_message(const BmpExpectation& e, char* text, size_t capacity);
