#include "hosts/record/gif_recording.h"

#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "hosts/record/gif_lzw.h"
#include "hosts/record/scaled_screen.h"
#include "hosts/stop_signals.h"
#include "hosts/view/changed_parts.h"
#include "pc/pc.h"
#include "process/files/output_file.h"

namespace hosts {
namespace {

constexpr int COLOURS = pc::DAC_ENTRIES;
constexpr int NO_TRANSPARENT_COLOUR = -1;

// The blocks of a GIF89a file and their fields (words are little-endian).
constexpr char GIF_SIGNATURE[] = "GIF89a";  // delays, the loop and local tables are GIF89a's
constexpr uint8_t EXTENSION_INTRODUCER = 0x21;
constexpr uint8_t APPLICATION_LABEL = 0xFF;
constexpr uint8_t GRAPHIC_CONTROL_LABEL = 0xF9;
constexpr uint8_t IMAGE_SEPARATOR = 0x2C;
constexpr uint8_t TRAILER = 0x3B;
// A colour table of 256 entries (2 to the 7 + 1), 8 bits a primary, in the packed fields of the
// screen and image descriptors.
constexpr uint8_t GLOBAL_TABLE_OF_256 = 0x80 | 7 << 4 | 7;
constexpr uint8_t LOCAL_TABLE_OF_256 = 0x80 | 7;
// Graphic control: the frame stays as it is drawn and the next one draws over it; bit 0 says
// that the transparent index is in use.
constexpr uint8_t KEEP_THE_FRAME = 1 << 2;
constexpr uint8_t TRANSPARENCY_GIVEN = 1;
// The application extension that browsers read as "loop for ever": a loop count of 0.
constexpr char LOOP_NAME[] = "NETSCAPE2.0";
constexpr uint8_t LOOP_FOR_EVER[] = {3, 1, 0, 0};  // a sub-block of 3: 1, then the count

void put_word(std::vector<uint8_t>* out, int value) {
    out->push_back(static_cast<uint8_t>(value & 0xFF));
    out->push_back(static_cast<uint8_t>(value >> 8 & 0xFF));
}

void put_bytes(std::vector<uint8_t>* out, const void* bytes, size_t size) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    out->insert(out->end(), from, from + size);
}

// For each index, the lowest index of the same colour: a colour table built from the DAC has
// the same colour at several indices, and pixels written with the lowest of them leave the others
// free for the transparent index.
void find_first_of_each_colour(const uint8_t* rgb, uint8_t* first) {
    uint32_t colours[COLOURS];
    int order[COLOURS];
    for (int i = 0; i < COLOURS; ++i) {
        colours[i] = static_cast<uint32_t>(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
        order[i] = i;
    }
    std::stable_sort(order, order + COLOURS, [&](int a, int b) { return colours[a] < colours[b]; });
    for (int k = 0; k < COLOURS; ++k) {
        bool same = k > 0 && colours[order[k]] == colours[order[k - 1]];
        first[order[k]] = static_cast<uint8_t>(same ? first[order[k - 1]] : order[k]);
    }
}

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

class GifRecording : public FrameSink {
  public:
    GifRecording(const std::string& path, PixelAspect aspect, int scale, const GifTiming& timing)
        : path_(path), scaled_(aspect, scale), timing_(timing), line_(scaled_.size().width) {
        for (int i = 0; i < COLOURS; ++i) {
            first_of_[i] = static_cast<uint8_t>(i);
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
        bytes_.assign(1, TRAILER);
        std::string why;
        if (!file_.write(bytes_.data(), bytes_.size()) || !file_.commit(&why)) {
            return fail();
        }
        return true;
    }

  private:
    // The failure of a write, or of the commit, that `file_` keeps.
    bool fail() {
        std::string reason = strerror(file_.error_number());
        error_ = "cannot write '" + path_ + "': " + reason;
        return false;
    }

    // The header, the screen with the first frame's colours as the global table, and the loop.
    void put_start(const uint8_t* rgb) {
        memcpy(global_rgb_, rgb, pc::DAC_BYTES);
        Size size = scaled_.size();
        put_bytes(&bytes_, GIF_SIGNATURE, sizeof GIF_SIGNATURE - 1);
        put_word(&bytes_, size.width);
        put_word(&bytes_, size.height);
        const uint8_t screen[] = {GLOBAL_TABLE_OF_256, 0, 0};  // background 0, square pixels
        put_bytes(&bytes_, screen, sizeof screen);
        put_bytes(&bytes_, rgb, pc::DAC_BYTES);
        const uint8_t application[] = {EXTENSION_INTRODUCER, APPLICATION_LABEL,
                                       sizeof LOOP_NAME - 1};
        put_bytes(&bytes_, application, sizeof application);
        put_bytes(&bytes_, LOOP_NAME, sizeof LOOP_NAME - 1);
        put_bytes(&bytes_, LOOP_FOR_EVER, sizeof LOOP_FOR_EVER);
        bytes_.push_back(0);
    }

    bool write_held() {
        bytes_.clear();
        bool first = !started_;
        if (first) {
            put_start(held_.rgb);
            started_ = true;
        }
        bool new_colours = first || memcmp(held_.rgb, shown_.rgb, pc::DAC_BYTES) != 0;
        Rect part = new_colours ? Rect{0, 0, pc::SCREEN_COLUMNS, pc::SCREEN_ROWS}
                                : changed_part(held_.indices.data(), shown_.indices.data());
        if (part.width == 0) {
            part = {0, 0, 1, 1};  // a GIF frame holds at least one pixel
        }
        // With new colours an index that stays no longer shows the same colour.
        int transparent = new_colours ? NO_TRANSPARENT_COLOUR : mask_unchanged(part);
        const uint8_t* pixels =
            transparent == NO_TRANSPARENT_COLOUR ? held_.indices.data() : masked_.data();
        put_frame(scaled_.covering(part), pixels, transparent);
        if (!file_.write(bytes_.data(), bytes_.size())) {
            return fail();
        }
        std::swap(held_, shown_);
        holding_ = false;
        return true;
    }

    // Inside `part`, a pixel that the GIF shows already becomes an index that this frame's other
    // pixels do not use, written as transparent: the decoder leaves the pixel as it was, and LZW
    // codes the unchanged stretches as runs of one value. The other pixels take the first index
    // of their colour. The transparent index, or NO_TRANSPARENT_COLOUR when none is free.
    int mask_unchanged(const Rect& part) {
        if (memcmp(first_of_colours_, held_.rgb, pc::DAC_BYTES) != 0) {
            memcpy(first_of_colours_, held_.rgb, pc::DAC_BYTES);
            find_first_of_each_colour(held_.rgb, first_of_);
        }
        bool used[COLOURS] = {};
        for (int y = part.y; y < part.y + part.height; ++y) {
            for (int at = y * pc::SCREEN_COLUMNS + part.x;
                 at < y * pc::SCREEN_COLUMNS + part.x + part.width; ++at) {
                if (held_.indices[at] != shown_.indices[at]) {
                    used[first_of_[held_.indices[at]]] = true;
                }
            }
        }
        int transparent = static_cast<int>(std::find(used, used + COLOURS, false) - used);
        if (transparent == COLOURS) {
            return NO_TRANSPARENT_COLOUR;
        }
        for (int y = part.y; y < part.y + part.height; ++y) {
            mask_row(y * pc::SCREEN_COLUMNS + part.x, part.width,
                     static_cast<uint8_t>(transparent));
        }
        return transparent;
    }

    // An unchanged pixel that has the colour of the pixel written before it keeps that colour:
    // it goes on a run where a transparent one would break it.
    void mask_row(int start, int width, uint8_t transparent) {
        int left = -1;
        for (int at = start; at < start + width; ++at) {
            uint8_t colour = first_of_[held_.indices[at]];
            bool unchanged = held_.indices[at] == shown_.indices[at];
            masked_[at] = unchanged && colour != left ? transparent : colour;
            left = masked_[at];
        }
    }

    // The graphic control, the image descriptor with the frame's own colours when they are not
    // the global table's, and the picture's part of `pixels`.
    void put_frame(const Rect& picture, const uint8_t* pixels, int transparent) {
        bool own_colours = memcmp(held_.rgb, global_rgb_, pc::DAC_BYTES) != 0;
        const uint8_t control[] = {
            EXTENSION_INTRODUCER, GRAPHIC_CONTROL_LABEL, 4,
            static_cast<uint8_t>(KEEP_THE_FRAME | (transparent >= 0 ? TRANSPARENCY_GIVEN : 0))};
        put_bytes(&bytes_, control, sizeof control);
        put_word(&bytes_, static_cast<int>(timing_.delay_cs(gif_frames_)));
        bytes_.push_back(static_cast<uint8_t>(transparent >= 0 ? transparent : 0));
        bytes_.push_back(0);
        bytes_.push_back(IMAGE_SEPARATOR);
        put_word(&bytes_, picture.x);
        put_word(&bytes_, picture.y);
        put_word(&bytes_, picture.width);
        put_word(&bytes_, picture.height);
        bytes_.push_back(own_colours ? LOCAL_TABLE_OF_256 : 0);
        if (own_colours) {
            put_bytes(&bytes_, held_.rgb, pc::DAC_BYTES);
        }
        lzw_.start(&bytes_);
        for (int row = picture.y; row < picture.y + picture.height; ++row) {
            scaled_.index_row(pixels, row, picture.x, picture.width, line_.data());
            lzw_.put(line_.data(), picture.width);
        }
        lzw_.finish();
        ++gif_frames_;
    }

    std::string path_;
    ScaledScreen scaled_;
    GifTiming timing_;
    files::OutputFile file_;
    GifLzw lzw_;
    std::vector<uint8_t> bytes_;  // what goes to the file next
    std::vector<uint8_t> line_;
    bool started_ = false;
    uint8_t global_rgb_[pc::DAC_BYTES] = {};
    HeldFrame held_;   // the last frame kept, not yet written
    HeldFrame shown_;  // what the GIF shows after its last frame
    std::vector<uint8_t> masked_ = std::vector<uint8_t>(pc::FRAME_BYTES);  // held_, masked
    uint8_t first_of_colours_[pc::DAC_BYTES] = {};  // the colours `first_of_` was found for
    uint8_t first_of_[COLOURS];                     // for all-black colours: each index its own
    bool holding_ = false;
    uint64_t run_frames_ = 0;
    uint64_t gif_frames_ = 0;
};

}  // namespace

uint32_t GifTiming::delay_cs(uint64_t index) const {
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
