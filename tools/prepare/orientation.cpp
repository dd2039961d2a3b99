/*
 * Reads the orientation, 1 to 8, from an EXIF block and rearranges a decoded picture to match it.
 * make_upright walks the upright picture in row order and asks source_of where each pixel lay in
 * the stored one, so each output pixel is written once. Orientations 5 to 8 exchange width and
 * height.
 */
#include "prepare/orientation.h"

#include <libexif/exif-data.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

namespace prepare {
namespace {

struct ExifFree {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

// Where pixel (x, y) of the upright picture, width x height, comes from in the stored one.
struct Source {
    int64_t x;
    int64_t y;
};

// `x` and `y` are upright coordinates, but the sizes are the stored ones. For orientation 6 and a
// stored 4 x 3 picture, upright (0, 0) comes from (0, 2), the stored bottom left, and upright (2,
// 0) from (0, 0).
Source source_of(int orientation, int64_t x, int64_t y, int64_t stored_width,
                 int64_t stored_height) {
    int64_t right = stored_width - 1;
    int64_t bottom = stored_height - 1;
    switch (orientation) {
        case 2:  // mirrored left to right
            return {right - x, y};
        case 3:  // upside down
            return {right - x, bottom - y};
        case 4:  // mirrored top to bottom
            return {x, bottom - y};
        case 5:  // mirrored across the diagonal from the top left
            return {y, x};
        case 6:  // to be turned a quarter clockwise
            return {y, bottom - x};
        case 7:  // mirrored across the other diagonal
            return {right - y, bottom - x};
        case 8:  // to be turned a quarter anticlockwise
            return {right - y, x};
        default:
            return {x, y};
    }
}

}  // namespace

int exif_orientation(const uint8_t* block, size_t size) {
    std::unique_ptr<ExifData, ExifFree> data(
        exif_data_new_from_data(block, static_cast<unsigned int>(size)));
    if (!data) {
        return 1;
    }
    ExifEntry* entry = exif_data_get_entry(data.get(), EXIF_TAG_ORIENTATION);
    // exif_get_short reads two bytes, so the entry's type and size are checked before its data is
    // touched.
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2) {
        return 1;
    }
    int orientation = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

bool turns_sideways(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

bool make_upright(int orientation, SourcePicture* picture, std::string* why) {
    if (orientation < 2 || orientation > 8) {
        return true;
    }
    int64_t width = picture->width;
    int64_t height = picture->height;
    bool sideways = turns_sideways(orientation);
    int64_t upright_width = sideways ? height : width;
    int64_t upright_height = sideways ? width : height;
    // Turning keeps the pixel count, so the stored size fits the upright picture too. On failure
    // `picture` is untouched.
    std::unique_ptr<uint8_t, PixelsFree> upright(
        static_cast<uint8_t*>(malloc(static_cast<size_t>(width * height) * 4)));
    if (!upright) {
        *why = "not enough memory";
        return false;
    }
    const uint8_t* stored = picture->rgba.get();
    uint8_t* out = upright.get();
    for (int64_t y = 0; y < upright_height; ++y) {
        for (int64_t x = 0; x < upright_width; ++x, out += 4) {
            Source from = source_of(orientation, x, y, width, height);
            // Stored rows are `width` pixels long, not upright_width: in a stored 4 x 3 picture,
            // (0, 2) lies at byte (2 * 4 + 0) * 4 = 32.
            memcpy(out, stored + (from.y * width + from.x) * 4, 4);
        }
    }
    // Replaced only after the loop, since this releases the buffer that `stored` points into.
    picture->rgba = std::move(upright);
    picture->width = static_cast<int>(upright_width);
    picture->height = static_cast<int>(upright_height);
    if (sideways) {
        std::swap(picture->declared_width, picture->declared_height);
    }
    picture->orientation = orientation;
    return true;
}

}  // namespace prepare
