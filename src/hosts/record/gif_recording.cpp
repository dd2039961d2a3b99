#include "hosts/record/gif_recording.h"

#include <gif_lib.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "files/output_file.h"
#include "hosts/record/scaled_screen.h"
#include "hosts/stop_signals.h"
#include "hosts/view/changed_parts.h"
#include "pc/pc.h"

namespace hosts {
namespace {

constexpr int COLOURS = pc::DAC_ENTRIES;
constexpr int GIF_COLOUR_BITS = 8;

// --- The frames -------------------------------------------------------------------------------

struct HeldFrame {
    std::vector<uint8_t> indices = std::vector<uint8_t>(pc::FRAME_BYTES);
    uint8_t rgb[pc::DAC_BYTES] = {};

    void take(const uint8_t* frame, const uint8_t* colours) {
        memcpy(indices.data(), frame, pc::FRAME_BYTES);
        memcpy(rgb, colours, pc::DAC_BYTES);
    }
};

// The smallest rectangle of the screen outside which `a` and `b` agree; empty when they are
// the same.
Rect changed_part(const uint8_t* a, const uint8_t* b) {
    Rect parts[MAX_CHANGED_PARTS];
    int count = changed_parts(a, b, parts);
    if (count == 0) {
        return {0, 0, 0, 0};
    }
    int left = parts[0].x;
    int right = parts[0].x + parts[0].width;
    for (int k = 1; k < count; ++k) {
        left = std::min(left, parts[k].x);
        right = std::max(right, parts[k].x + parts[k].width);
    }
    int top = parts[0].y;
    int bottom = parts[count - 1].y + parts[count - 1].height;
    return {left, top, right - left, bottom - top};
}

ColorMapObject* colour_map(const uint8_t* rgb) {
    GifColorType colours[COLOURS];
    for (int i = 0; i < COLOURS; ++i) {
        colours[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    }
    return GifMakeMapObject(COLOURS, colours);
}

class GifRecording : public FrameSink {
  public:
    GifRecording(const std::string& path, PixelAspect aspect, int scale, const GifTiming& timing)
        : path_(path), scaled_(aspect, scale), timing_(timing), line_(scaled_.size().width) {}
    GifRecording(const GifRecording&) = delete;
    GifRecording& operator=(const GifRecording&) = delete;
    ~GifRecording() override {
        if (gif_) {
            EGifCloseFile(gif_, nullptr);
        }
    }

    bool open(std::string* why) {
        if (!file_.open(path_, why)) {
            *why = "cannot record to '" + path_ + "': " + *why;
            return false;
        }
        // The first stop signal ends the run its own way, which finishes the GIF; a second ends
        // the process at once, and the temporary goes with it.
        at_abrupt_end(files::remove_temporary_now);
        return true;
    }

    bool add_frame(const uint8_t* frame, const uint8_t* rgb) override {
        ++run_frames_;
        if (!timing_.keeps(run_frames_)) {
            return true;
        }
        // A kept frame waits for the next one: at the run's end the screen as it stays takes
        // its place, the same picture when the run ended on a kept frame.
        if (holding_ && !write_held()) {
            return false;
        }
        held_.take(frame, rgb);
        holding_ = true;
        return true;
    }

    bool finish(const uint8_t* frame, const uint8_t* rgb) override {
        held_.take(frame, rgb);
        if (!write_held()) {
            return false;
        }
        int gif_error = 0;
        int closed = EGifCloseFile(gif_, &gif_error);
        gif_ = nullptr;
        if (closed != GIF_OK) {
            return fail(gif_error);
        }
        std::string why;
        if (!file_.commit(&why)) {
            return fail(0);
        }
        return true;
    }

  private:
    static int put_bytes(GifFileType* gif, const GifByteType* bytes, int size) {
        auto* self = static_cast<GifRecording*>(gif->UserData);
        return self->file_.write(bytes, static_cast<size_t>(size)) ? size : 0;
    }

    // Ends the recording with the write's own error if there was one, else giflib's.
    bool fail(int gif_error) {
        int number = file_.error_number();
        error_ = "cannot write '" + path_ +
                 "': " + (number != 0 ? strerror(number) : GifErrorString(gif_error));
        return false;
    }

    bool start(const uint8_t* rgb) {
        int gif_error = 0;
        gif_ = EGifOpen(this, put_bytes, &gif_error);
        if (!gif_) {
            return fail(gif_error);
        }
        // Delays, the loop and local colour tables are GIF89a's.
        EGifSetGifVersion(gif_, true);
        memcpy(global_rgb_, rgb, pc::DAC_BYTES);
        ColorMapObject* map = colour_map(rgb);
        Size size = scaled_.size();
        int described = EGifPutScreenDesc(gif_, size.width, size.height, GIF_COLOUR_BITS, 0, map);
        GifFreeMapObject(map);
        // The application extension that browsers read as "loop for ever": a count of 0.
        static const GifByteType LOOP_NAME[] = "NETSCAPE2.0";
        static const GifByteType LOOP_FOR_EVER[] = {1, 0, 0};
        if (described == GIF_ERROR ||
            EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif_, 11, LOOP_NAME) == GIF_ERROR ||
            EGifPutExtensionBlock(gif_, 3, LOOP_FOR_EVER) == GIF_ERROR ||
            EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
            return fail(gif_->Error);
        }
        return true;
    }

    bool write_held() {
        bool first = gif_ == nullptr;
        if (first && !start(held_.rgb)) {
            return false;
        }
        bool new_colours = first || memcmp(held_.rgb, shown_.rgb, pc::DAC_BYTES) != 0;
        Rect part = new_colours ? Rect{0, 0, pc::SCREEN_COLUMNS, pc::SCREEN_ROWS}
                                : changed_part(held_.indices.data(), shown_.indices.data());
        if (part.width == 0) {
            part = {0, 0, 1, 1};  // a GIF frame holds at least one pixel
        }
        if (!put_frame(scaled_.covering(part))) {
            return false;
        }
        std::swap(held_, shown_);
        holding_ = false;
        return true;
    }

    bool put_frame(const Rect& picture) {
        GraphicsControlBlock control = {};
        control.DisposalMode = DISPOSE_DO_NOT;  // the next frame draws over this one
        control.UserInputFlag = false;
        control.DelayTime = static_cast<int>(timing_.delay(gif_frames_));
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        size_t length = EGifGCBToExtension(&control, extension);
        bool own_colours = memcmp(held_.rgb, global_rgb_, pc::DAC_BYTES) != 0;
        ColorMapObject* map = own_colours ? colour_map(held_.rgb) : nullptr;
        // giflib keeps a copy of the last frame's own table and, given none for this frame,
        // drops the copy without freeing it.
        if (!map && gif_->Image.ColorMap) {
            GifFreeMapObject(gif_->Image.ColorMap);
            gif_->Image.ColorMap = nullptr;
        }
        bool described = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length),
                                          extension) != GIF_ERROR &&
                         EGifPutImageDesc(gif_, picture.x, picture.y, picture.width, picture.height,
                                          false, map) != GIF_ERROR;
        if (map) {
            GifFreeMapObject(map);
        }
        if (!described) {
            return fail(gif_->Error);
        }
        for (int row = picture.y; row < picture.y + picture.height; ++row) {
            scaled_.index_row(held_.indices.data(), row, picture.x, picture.width, line_.data());
            if (EGifPutLine(gif_, line_.data(), picture.width) == GIF_ERROR) {
                return fail(gif_->Error);
            }
        }
        ++gif_frames_;
        return true;
    }

    std::string path_;
    ScaledScreen scaled_;
    GifTiming timing_;
    files::OutputFile file_;
    GifFileType* gif_ = nullptr;
    std::vector<GifPixelType> line_;
    uint8_t global_rgb_[pc::DAC_BYTES] = {};
    HeldFrame held_;   // the last frame kept, not yet written
    HeldFrame shown_;  // what the GIF shows after its last frame
    bool holding_ = false;
    uint64_t run_frames_ = 0;
    uint64_t gif_frames_ = 0;
};

}  // namespace

uint32_t GifTiming::delay(uint64_t index) const {
    // Frame k starts at k * step / fps seconds: in hundredths, rounded to the nearest.
    auto start = [this](uint64_t k) { return (200 * k * step + fps) / (2 * uint64_t{fps}); };
    return static_cast<uint32_t>(start(index + 1) - start(index));
}

GifTiming gif_timing(uint32_t fps, uint64_t last_frame) {
    uint32_t step = (fps + GIF_MAX_FPS - 1) / GIF_MAX_FPS;
    uint64_t first = last_frame == 0 ? 1 : 1 + (last_frame - 1) % step;
    return {fps, step, first};
}

std::unique_ptr<FrameSink> open_gif_recording(const std::string& path, PixelAspect aspect,
                                              int scale, const GifTiming& timing,
                                              std::string* why) {
    auto recording = std::make_unique<GifRecording>(path, aspect, scale, timing);
    if (!recording->open(why)) {
        return nullptr;
    }
    return recording;
}

}  // namespace hosts
