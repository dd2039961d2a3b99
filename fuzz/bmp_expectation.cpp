/*
 * Turns a BMP header into an expected outcome, then predicts the rows, palette, screen and message
 * that follow from it. Header fields go through expected_header_byte, so a truncated file parses
 * as if padded with zeros. The row and screen functions take the result of expect_bmp and rely on
 * an outcome of read, which guarantees a positive stride and height.
 */
#include "bmp_expectation.h"

#include <stdio.h>
#include <string.h>

namespace {

uint32_t header_u32(const uint8_t* file, size_t size, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(expected_header_byte(file, size, offset + i)) << (8 * i);
    }
    return value;
}

uint32_t header_u16(const uint8_t* file, size_t size, size_t offset) {
    return expected_header_byte(file, size, offset) |
           static_cast<uint32_t>(expected_header_byte(file, size, offset + 1)) << 8;
}

int32_t header_i32(const uint8_t* file, size_t size, size_t offset) {
    int64_t value = header_u32(file, size, offset);
    // Two's complement by hand: 0xFFFFFFFE is 4294967294, and subtracting 2^32 gives -2.
    return static_cast<int32_t>(value >= INT64_C(0x80000000) ? value - INT64_C(0x100000000)
                                                             : value);
}

bool fits_int32(int64_t value) {
    return value >= INT32_MIN && value <= INT32_MAX;
}

}  // namespace

uint8_t expected_header_byte(const uint8_t* file, size_t size, size_t offset) {
    return offset < size ? file[offset] : 0;
}

BmpExpectation expect_bmp(const uint8_t* file, size_t size) {
    BmpExpectation e;
    bool accepted = header_u16(file, size, 0) == 0x4D42 && header_u32(file, size, 14) == 40 &&
                    header_u16(file, size, 28) == 8;
    if (!accepted) {
        return e;
    }
    int32_t width = header_i32(file, size, 18);
    int32_t height = header_i32(file, size, 22);
    // Rounded up to a multiple of 4 with a division that truncates toward zero, as in 32 bits.
    int64_t stride = (int64_t{width} + 3) / 4 * 4;
    // Neither factor exceeds 2^31 in magnitude, so the 64-bit product cannot overflow.
    int64_t count = stride * height;
    // Two negative sizes multiply to a positive count, so the sign of count alone would let them
    // through as a read. A width of 2147483647 rounds up to 2147483648, which no int32_t stride
    // holds.
    if ((width < 0 && height < 0) || !fits_int32(stride) || !fits_int32(count)) {
        return e;
    }
    e.stride = static_cast<int32_t>(stride);
    e.width = width;
    e.height = height;
    e.byte_count = count;
    e.pixel_offset = header_u32(file, size, 10);
    // Truncation makes the stride 0 for widths from -6 to 0, hence no_buffer; width -7 with height
    // 2 gives stride -4 and count -8, an allocation_error.
    e.outcome = count == 0  ? BmpOutcome::no_buffer
                : count < 0 ? BmpOutcome::allocation_error
                            : BmpOutcome::read;
    return e;
}

RowSource expected_row_source(size_t size, const BmpExpectation& e, int32_t row) {
    // The file holds the bottom row first.
    uint64_t rows_before = static_cast<uint64_t>(e.height - 1 - row);
    // With offset 1078, stride 8 and height 3, row 0 starts at 1094; a file of 1098 bytes still
    // holds 4 of its bytes.
    uint64_t start = e.pixel_offset + rows_before * static_cast<uint64_t>(e.stride);
    uint64_t left = start < size ? size - start : 0;
    uint64_t stride = static_cast<uint64_t>(e.stride);
    return {start, static_cast<size_t>(left < stride ? left : stride)};
}

void expected_palette(const uint8_t* file, size_t size, uint8_t* palette) {
    for (size_t i = 0; i < 256; ++i) {
        size_t entry = EXPECTED_COLOUR_TABLE_AT + 4 * i;  // blue, green, red, reserved
        palette[3 * i + 0] = expected_header_byte(file, size, entry + 2);
        palette[3 * i + 1] = expected_header_byte(file, size, entry + 1);
        palette[3 * i + 2] = expected_header_byte(file, size, entry + 0);
    }
}

void expected_screen(const uint8_t* file, size_t size, const BmpExpectation& e, uint8_t* screen) {
    int64_t screen_bytes = EXPECTED_SCREEN_BYTES;
    size_t shown = static_cast<size_t>(e.byte_count < screen_bytes ? e.byte_count : screen_bytes);
    size_t stride = static_cast<size_t>(e.stride);
    size_t done = 0;
    // Rows are packed by stride, not by screen width. A stride of 0 would never advance done, so
    // the outcome must be read.
    for (int32_t row = 0; done < shown; ++row) {
        RowSource source = expected_row_source(size, e, row);
        size_t take = shown - done < stride ? shown - done : stride;
        size_t from_file = source.bytes_in_file < take ? source.bytes_in_file : take;
        // A row that starts past the end has an offset outside the file, so no pointer is formed
        // from it.
        if (from_file > 0) {
            memcpy(screen + done, file + source.file_offset, from_file);
        }
        memset(screen + done + from_file, EXPECTED_MISSING_PIXEL, take - from_file);
        done += take;
    }
    memset(screen + shown, 0, EXPECTED_SCREEN_BYTES - shown);
}

size_t expected_message(const BmpExpectation& e, char* text, size_t capacity) {
    if (e.outcome != BmpOutcome::allocation_error) {
        text[0] = '\0';
        return 0;
    }
    // The longest count has 19 digits and a sign, making 50 characters, so 64 bytes are enough and
    // the returned length is what was written.
    int length = snprintf(text, capacity, "ERROR in allocation of CM. %lld \n\n",
                          static_cast<long long>(e.byte_count));
    return static_cast<size_t>(length);
}
