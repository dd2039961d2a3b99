// A GIF read back with giflib's decoder and composed frame over frame, as a viewer shows it.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <vector>

namespace testing_support {

struct GifFrames {
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> pictures;  // (red, green, blue) pixels, each frame composed
    std::vector<int> delays;                     // hundredths of a second
    std::vector<bool> whole;                     // whether the frame covers the whole picture
};

// Empty, with a test failure, when the file is no whole GIF.
GifFrames read_gif(const std::filesystem::path& path);

}  // namespace testing_support
