// GIF through giflib: the first frame of an animation, as a viewer shows it before it plays. The
// screen descriptor and the frame's own descriptor give both sizes before any pixel is decoded.
// The frame is drawn into the GIF's screen at its place, the rest of the screen left transparent;
// its transparent colour, from the graphic control block before it, is transparent too.
#include <gif_lib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "prepare/decoders.h"

namespace prepare {
namespace {

struct GifSource {
    const uint8_t* bytes;
    size_t size;
    size_t at;
};

int read_bytes(GifFileType* gif, GifByteType* into, int length) {
    GifSource* source = static_cast<GifSource*>(gif->UserData);
    size_t given = std::min(static_cast<size_t>(std::max(length, 0)), source->size - source->at);
    memcpy(into, source->bytes + source->at, given);
    source->at += given;
    return static_cast<int>(given);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored;
        DGifCloseFile(gif, &ignored);
    }
};
using Gif = std::unique_ptr<GifFileType, GifCloser>;

std::string damaged(int error) {
    const char* text = GifErrorString(error);
    return std::string("damaged GIF (") + (text ? text : "unknown error") + ")";
}

constexpr int NOT_TRANSPARENT = -1;

// The transparent colour that a graphic control block gives the frame after it.
int transparent_colour(const GifByteType* block, int previous) {
    if (block[0] >= 4) {
        return (block[1] & 1) ? block[4] : NOT_TRANSPARENT;
    }
    return previous;
}

// Reads records up to the first frame's descriptor. False at the end of the file or on an error.
bool find_first_frame(GifFileType* gif, int* transparent, std::string* why) {
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            *why = damaged(gif->Error);
            return false;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) {
                *why = damaged(gif->Error);
                return false;
            }
            return true;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            *why = "a GIF with no picture in it";
            return false;
        }
        int code;
        GifByteType* block;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
            *why = damaged(gif->Error);
            return false;
        }
        while (block) {
            if (code == GRAPHICS_EXT_FUNC_CODE) {
                *transparent = transparent_colour(block, *transparent);
                code = 0;  // only the block's first part carries the colour
            }
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                *why = damaged(gif->Error);
                return false;
            }
        }
    }
}

// The order in which an interlaced frame's rows arrive: every 8th from 0, every 8th from 4, every
// 4th from 2, every 2nd from 1.
std::vector<int> row_order(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(static_cast<size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) {
            order.push_back(y);
        }
        return order;
    }
    const int starts[] = {0, 4, 2, 1};
    const int steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = starts[pass]; y < height; y += steps[pass]) {
            order.push_back(y);
        }
    }
    return order;
}

struct Frame {
    int left, top, width, height;
    const ColorMapObject* colours;
    int transparent;
};

void draw_row(const Frame& frame, const std::vector<GifPixelType>& indices, int y,
              SourcePicture* picture) {
    int row = frame.top + y;
    if (row < 0 || row >= picture->height) {
        return;
    }
    uint8_t* out = picture->rgba.get() + static_cast<size_t>(row) * picture->width * 4;
    for (int x = 0; x < frame.width; ++x) {
        int column = frame.left + x;
        int index = indices[static_cast<size_t>(x)];
        if (column >= picture->width || index == frame.transparent) {
            continue;
        }
        uint8_t* pixel = out + static_cast<size_t>(column) * 4;
        if (index < frame.colours->ColorCount) {  // a colour past the table shows as black
            const GifColorType& c = frame.colours->Colors[index];
            pixel[0] = c.Red;
            pixel[1] = c.Green;
            pixel[2] = c.Blue;
        }
        pixel[3] = 255;
    }
}

// The interlaced rows that a file cut short never gave take the nearest row above them that it
// did, within the 8 rows that one row of the first pass stands for.
void fill_missing_rows(const Frame& frame, const std::vector<bool>& drawn, SourcePicture* picture) {
    size_t row_bytes = static_cast<size_t>(frame.width) * 4;
    int nearest = -1;
    for (int y = 0; y < frame.height; ++y) {
        int row = frame.top + y;
        if (drawn[static_cast<size_t>(y)]) {
            nearest = y;
        } else if (nearest >= 0 && y - nearest < 8 && row < picture->height) {
            size_t stride = static_cast<size_t>(picture->width) * 4;
            uint8_t* pixels = picture->rgba.get() + static_cast<size_t>(frame.left) * 4;
            size_t columns = std::min(row_bytes, stride - static_cast<size_t>(frame.left) * 4);
            memcpy(pixels + static_cast<size_t>(row) * stride,
                   pixels + static_cast<size_t>(frame.top + nearest) * stride, columns);
        }
    }
}

// How far an interlaced frame got, for the summary: its rows in the first pass, or the pass.
std::string interlaced_damage(int height, size_t rows_read) {
    size_t first_pass = static_cast<size_t>(height + 7) / 8;
    if (rows_read < first_pass) {
        return cut_short_after(std::min<int64_t>(height, static_cast<int64_t>(rows_read) * 8));
    }
    size_t pass_end = first_pass;
    int pass = 1;
    for (int start : {4, 2, 1}) {
        int step = start * 2;
        pass_end += static_cast<size_t>(std::max(0, (height - start + step - 1) / step));
        ++pass;
        if (rows_read < pass_end) {
            break;
        }
    }
    return "cut short in interlaced pass " + std::to_string(pass) + " of 4";
}

bool read_frame(GifFileType* gif, const Frame& frame, SourcePicture* picture, std::string* why) {
    std::vector<GifPixelType> indices(static_cast<size_t>(frame.width));
    bool interlaced = gif->Image.Interlace;
    std::vector<int> order = row_order(frame.height, interlaced);
    std::vector<bool> drawn(static_cast<size_t>(frame.height));
    for (size_t i = 0; i < order.size(); ++i) {
        if (DGifGetLine(gif, indices.data(), frame.width) == GIF_ERROR) {
            if (i == 0) {
                *why = damaged(gif->Error);
                return false;
            }
            if (interlaced) {
                fill_missing_rows(frame, drawn, picture);
                picture->damage = interlaced_damage(frame.height, i);
            } else {
                picture->damage = cut_short_after(static_cast<int64_t>(i));
            }
            return true;
        }
        draw_row(frame, indices, order[i], picture);
        drawn[static_cast<size_t>(order[i])] = true;
    }
    return true;
}

}  // namespace

bool decode_gif(const uint8_t* bytes, size_t size, const ReadRequest& request,
                SourcePicture* picture, std::string* why) {
    GifSource source{bytes, size, 0};
    int error = 0;
    Gif gif(DGifOpen(&source, read_bytes, &error));
    if (!gif) {
        *why = damaged(error);
        return false;
    }
    int transparent = NOT_TRANSPARENT;
    if (!find_first_frame(gif.get(), &transparent, why)) {
        return false;
    }
    const GifImageDesc& desc = gif->Image;
    Frame frame{desc.Left,
                desc.Top,
                desc.Width,
                desc.Height,
                desc.ColorMap ? desc.ColorMap : gif->SColorMap,
                transparent};
    if (!declared_size_allowed(frame.width, frame.height, request, why)) {
        return false;
    }
    // A screen of no size, or one smaller than its frame, is taken as the frame's.
    int64_t width = std::max<int64_t>(gif->SWidth, int64_t{frame.left} + frame.width);
    int64_t height = std::max<int64_t>(gif->SHeight, int64_t{frame.top} + frame.height);
    if (!declared_size_allowed(width, height, request, why)) {
        return false;
    }
    if (!frame.colours) {
        *why = "damaged GIF (no colour table)";
        return false;
    }
    int w = static_cast<int>(width);
    int h = static_cast<int>(height);
    if (!allocate_picture(w, h, w, h, picture, why) ||
        !read_frame(gif.get(), frame, picture, why)) {
        picture->rgba.reset();
        return false;
    }
    return true;
}

}  // namespace prepare
