// The picture record: an 8-bit picture whose rows are stored `stride` bytes apart, `stride` being
// `width` rounded up to a multiple of 4.
//
//   CM picture;
//   cm_init(&picture);                  // always first: the record is empty
//   picture.width = 320; picture.height = 200;
//   cm_alloc(&picture);                 // stride 320, 64,000 zero bytes, or pixels left null
//   ...
//   cm_free(&picture);                  // releases the buffer; the sizes stay
//
// Row 0 is the top row; row y starts at byte y * stride. A record holds at most 2^31 - 1 bytes.
#pragma once

#include <stdint.h>

// CM: one picture held in memory as palette indices, the record the BMP reader fills and the
// writer takes.
struct CM {
    int32_t stride;
    int32_t width;
    int32_t height;
    uint8_t* pixels;  // stride * height bytes owned by the record, or null when it is empty
};

void cm_init(CM* picture);
void cm_free(CM* picture);

// Gives the record `stride` and a zeroed buffer for its `width` and `height`. A count the heap
// refuses (a negative one included) is reported on standard output, after which one character is
// read from standard input; a count of 0 or one that no record can hold leaves `pixels` null
// without a word. Callers test `pixels`.
void cm_alloc(CM* picture);

// cm_init, then the screen's width and height and cm_alloc: a record for a whole screen, its 64,000
// bytes zeroed, or `pixels` left null as cm_alloc leaves it.
void cm_alloc_screen(CM* picture);

// The number of pixel bytes for a width and height, in 64 bits so that no header can overflow it.
int64_t cm_byte_count(int32_t width, int32_t height);
