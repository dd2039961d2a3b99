#include "prepare/picture_input.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <stb_image.h>

namespace prepare {
namespace {

constexpr int RGBA = 4;

// The decoder's reasons are terse ("unknown image type", "bad huffman code"); this one says the
// same in the words a user expects.
std::string decoder_reason() {
    const char* reason = stbi_failure_reason();
    if (!reason) {
        return "not a picture";
    }
    if (strcmp(reason, "unknown image type") == 0) {
        return "not a picture in a known format";
    }
    if (strcmp(reason, "outofmem") == 0) {
        return "not enough memory";
    }
    return std::string("damaged or unsupported picture (") + reason + ")";
}

}  // namespace

void DecoderFree::operator()(uint8_t* pixels) const {
    stbi_image_free(pixels);
}

bool read_picture(const std::string& path, SourcePicture* picture, std::string* why) {
    // Opening the file here tells a missing or unreadable file apart from one the decoder refuses.
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        *why = strerror(errno);
        return false;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_file(file, &width, &height, &channels, RGBA);
    bool read_error = ferror(file) != 0;
    int read_errno = errno;
    fclose(file);
    if (!pixels) {
        *why = read_error ? strerror(read_errno) : decoder_reason();
        return false;
    }
    picture->width = width;
    picture->height = height;
    picture->rgba.reset(pixels);
    return true;
}

}  // namespace prepare
