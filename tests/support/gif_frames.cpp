/*
 * Decodes a GIF with giflib and paints its frames in order onto one canvas, storing a copy of the
 * canvas after each. Nothing is cleared between frames, so a pixel keeps its colour until a later
 * frame paints it. The three lists grow together: one index means the same frame in each.
 */
#include "support/gif_frames.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

namespace testing_support {

GifFrames read_gif(const std::filesystem::path& path) {
    GifFrames frames;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) {
        ADD_FAILURE() << path << ": " << GifErrorString(error);
        return frames;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << path << ": " << GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return frames;
    }
    frames.width = gif->SWidth;
    frames.height = gif->SHeight;
    std::vector<uint8_t> canvas(static_cast<size_t>(gif->SWidth) * gif->SHeight * 3);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& place = image.ImageDesc;
        GraphicsControlBlock control = {};
        // For a frame without transparency giflib sets TransparentColor to -1, which no index
        // equals, so the frame is painted whole.
        DGifSavedExtensionToGCB(gif, i, &control);
        const ColorMapObject* map = place.ColorMap ? place.ColorMap : gif->SColorMap;
        for (int y = 0; y < place.Height; ++y) {
            for (int x = 0; x < place.Width; ++x) {
                int index = image.RasterBits[y * place.Width + x];
                if (index == control.TransparentColor) {
                    continue;  // what the frames before left there shows through
                }
                const GifColorType& colour = map->Colors[index];
                // The frame's own position is added: on a canvas 10 wide, a frame at left 3, top 2
                // starts at byte 3 * 23 = 69.
                uint8_t* pixel = &canvas[3 * ((place.Top + y) * gif->SWidth + place.Left + x)];
                pixel[0] = colour.Red;
                pixel[1] = colour.Green;
                pixel[2] = colour.Blue;
            }
        }
        frames.pictures.push_back(canvas);
        frames.delays.push_back(control.DelayTime);
        frames.whole.push_back(place.Width == gif->SWidth && place.Height == gif->SHeight);
    }
    DGifCloseFile(gif, &error);
    return frames;
}

}  // namespace testing_support
