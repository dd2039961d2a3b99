/*
 * Sizes, allocates and releases a picture's pixel buffer. cm_alloc frees whatever pixels points
 * to, so a record must pass through cm_init first. cm_init itself releases nothing, so a buffer
 * still held needs cm_free before it.
 */
#include "program/picture/cm.h"

#include <stdio.h>
#include <stdlib.h>

#include "program/screen/screen.h"

void cm_init(CM* picture) {
    picture->stride = 0;
    picture->width = 0;
    picture->height = 0;
    picture->pixels = 0;
}

void cm_free(CM* picture) {
    if (picture->pixels) {
        free(picture->pixels);
        // Nulling the pointer lets cm_free or cm_alloc run again without freeing twice.
        picture->pixels = 0;
    }
}

// Width 321 gives 324 / 4 * 4 = 324; widths from -6 to 0 give 0.
static int64_t stride_for(int32_t width) {
    // Truncating division, as in 32 bits, but widened first so that a width near INT32_MAX cannot
    // overflow the + 3.
    return (static_cast<int64_t>(width) + 3) / 4 * 4;
}

int64_t cm_byte_count(int32_t width, int32_t height) {
    // |stride| <= 2^31 + 3 and |height| <= 2^31, so the product stays below 2^63.
    return stride_for(width) * height;
}

static bool fits_int32(int64_t value) {
    return value >= INT32_MIN && value <= INT32_MAX;
}

void cm_alloc(CM* picture) {
    cm_free(picture);
    int64_t stride = stride_for(picture->width);
    int64_t count = stride * picture->height;
    // The stride needs its own test: with height 0 the count is 0 even when the stride is 2^31.
    if (!fits_int32(stride) || !fits_int32(count)) {
        picture->stride = 0;
        return;
    }
    picture->stride = static_cast<int32_t>(stride);
    if (count == 0) {
        return;
    }
    if (count > 0) {
        picture->pixels = static_cast<uint8_t*>(calloc(static_cast<size_t>(count), 1));
    }
    if (!picture->pixels) {
        printf("ERROR in allocation of CM. %ld \n\n", static_cast<long>(count));
        fflush(stdout);
        getchar();
    }
}

void cm_alloc_screen(CM* picture) {
    cm_init(picture);
    picture->width = SCREEN_WIDTH;
    picture->height = SCREEN_HEIGHT;
    cm_alloc(picture);
}
