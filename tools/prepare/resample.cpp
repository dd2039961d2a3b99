// Scaling. Each screen pixel is the average of the picture area that it covers: a box filter over
// the exact, fractional coverage of every picture pixel, so that a 4000 x 3000 photo's fine detail
// turns into its mean colour instead of aliasing into stripes and moire. The average is taken in
// linear light with alpha premultiplied: averaging sRGB-coded values would darken fine detail
// (black and white lines would average to 128, where the eye sees their mix as 188), and a
// transparent pixel's colour would bleed into its neighbours. Where the screen pixel covers less
// than one picture pixel (enlarging a small picture), the box would only repeat pixels, so there
// the filter interpolates linearly between the nearest pixel centres instead.
//
// The filter is separable, and runs along whichever axis first costs less: columns first (each
// picture row along x, then the screen rows as sums of those rows) or rows first (each screen
// row's picture rows summed, then that row along x). Either holds a few rows, never the picture.
#include "prepare/resample.h"

#include <math.h>

#include <algorithm>

namespace prepare {
namespace {

constexpr double SCREEN_ASPECT = 4.0 / 3.0;  // the display's width over its height

struct Tap {
    int index;
    float weight;
};

using AxisFilter = std::vector<std::vector<Tap>>;  // the taps of every output pixel on one axis

void add_tap(std::vector<Tap>* taps, int index, double weight) {
    if (weight > 0) {
        taps->push_back({index, static_cast<float>(weight)});
    }
}

void normalise(std::vector<Tap>* taps) {
    float sum = 0;
    for (const Tap& tap : *taps) {
        sum += tap.weight;
    }
    for (Tap& tap : *taps) {
        tap.weight /= sum;
    }
}

// Output pixel i of `count` shows the stretch [start + i * scale, start + (i + 1) * scale) of an
// axis of `size` pixels.
AxisFilter make_axis_filter(double start, double extent, int size, int count) {
    AxisFilter filter(static_cast<size_t>(count));
    double scale = extent / count;
    for (int i = 0; i < count; ++i) {
        std::vector<Tap>& taps = filter[static_cast<size_t>(i)];
        double low = start + i * scale;
        double high = low + scale;
        if (scale >= 1) {
            int first = std::max(0, static_cast<int>(floor(low)));
            int last = std::min(size - 1, static_cast<int>(ceil(high)) - 1);
            for (int j = first; j <= last; ++j) {
                add_tap(&taps, j, std::min(high, j + 1.0) - std::max(low, static_cast<double>(j)));
            }
        } else {
            double centre = (low + high) / 2 - 0.5;  // in the coordinates of pixel centres
            int left = static_cast<int>(floor(centre));
            double right_share = centre - left;
            add_tap(&taps, std::clamp(left, 0, size - 1), 1 - right_share);
            add_tap(&taps, std::clamp(left + 1, 0, size - 1), right_share);
        }
        if (taps.empty()) {  // a sliver of no width; cannot come from place_picture
            add_tap(&taps, std::clamp(static_cast<int>(low), 0, size - 1), 1);
        }
        normalise(&taps);
    }
    return filter;
}

struct LinearTable {
    float values[256];
    LinearTable() {
        for (int i = 0; i < 256; ++i) {
            values[i] = static_cast<float>(srgb_to_linear(static_cast<uint8_t>(i)));
        }
    }
};

const LinearTable& linear_table() {
    static const LinearTable table;
    return table;
}

constexpr int CHANNELS = 3;

// Filters row y of the picture along x into `out`: one linear, premultiplied RGB pixel for each
// entry of `columns`.
void filter_row(const SourcePicture& picture, const AxisFilter& columns, int y, float* out) {
    const LinearTable& linear = linear_table();
    const uint8_t* row = picture.rgba.get() + static_cast<size_t>(y) * picture.width * 4;
    for (const std::vector<Tap>& taps : columns) {
        float red = 0;
        float green = 0;
        float blue = 0;
        for (const Tap& tap : taps) {
            const uint8_t* pixel = row + static_cast<size_t>(tap.index) * 4;
            float weight = tap.weight * pixel[3] * (1.0f / 255);
            red += weight * linear.values[pixel[0]];
            green += weight * linear.values[pixel[1]];
            blue += weight * linear.values[pixel[2]];
        }
        *out++ = red;
        *out++ = green;
        *out++ = blue;
    }
}

// The two picture rows filtered last. Neighbouring screen rows share the picture row on their
// boundary, and those of an enlarged picture share both of theirs; no other row is needed twice,
// so the memory stays that of two screen rows however tall the picture is.
class RecentRows {
  public:
    RecentRows(const SourcePicture& picture, const AxisFilter& columns)
        : picture_(picture), columns_(columns) {
        for (Slot& slot : slots_) {
            slot.values.resize(columns.size() * CHANNELS);
        }
    }

    // Rows are asked for in rising order within a screen row, and each screen row starts at or
    // after the last one's start: the older of the two is the one to give up.
    const float* row(int y) {
        for (Slot& slot : slots_) {
            if (slot.y == y) {
                return slot.values.data();
            }
        }
        Slot& older = slots_[0].y < slots_[1].y ? slots_[0] : slots_[1];
        filter_row(picture_, columns_, y, older.values.data());
        older.y = y;
        return older.values.data();
    }

  private:
    struct Slot {
        int y = -1;
        std::vector<float> values;
    };
    const SourcePicture& picture_;
    const AxisFilter& columns_;
    Slot slots_[2];
};

struct Filters {
    AxisFilter columns;
    AxisFilter rows;
    Placement at;
};

// The first and last picture pixel that a filter reads.
struct Span {
    int first;
    int last;
};

Span span_of(const AxisFilter& filter) {
    Span span{filter.front().front().index, filter.front().front().index};
    for (const std::vector<Tap>& taps : filter) {
        for (const Tap& tap : taps) {
            span.first = std::min(span.first, tap.index);
            span.last = std::max(span.last, tap.index);
        }
    }
    return span;
}

size_t tap_count(const AxisFilter& filter) {
    size_t count = 0;
    for (const std::vector<Tap>& taps : filter) {
        count += taps.size();
    }
    return count;
}

Rgb8* screen_row(const Placement& at, int y, std::vector<Rgb8>* screen) {
    return &(*screen)[static_cast<size_t>((at.screen_y + y) * SCREEN_WIDTH + at.screen_x)];
}

void put_row(const std::vector<float>& sum, Rgb8* out) {
    for (size_t i = 0; i < sum.size(); i += CHANNELS) {
        *out++ = {linear_to_srgb8(sum[i]), linear_to_srgb8(sum[i + 1]),
                  linear_to_srgb8(sum[i + 2])};
    }
}

// Each picture row along x when a screen row first needs it, then the screen row as the sum of
// those rows.
void scale_columns_first(const SourcePicture& picture, const Filters& f,
                         std::vector<Rgb8>* screen) {
    RecentRows recent(picture, f.columns);
    std::vector<float> sum(static_cast<size_t>(f.at.screen_width) * CHANNELS);
    for (int y = 0; y < f.at.screen_height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (const Tap& tap : f.rows[static_cast<size_t>(y)]) {
            const float* in = recent.row(tap.index);
            for (size_t i = 0; i < sum.size(); ++i) {
                sum[i] += tap.weight * in[i];
            }
        }
        put_row(sum, screen_row(f.at, y, screen));
    }
}

// For each screen row, its picture rows summed over the columns shown, then that one row along x.
void scale_rows_first(const SourcePicture& picture, const Filters& f, Span columns,
                      std::vector<Rgb8>* screen) {
    const LinearTable& linear = linear_table();
    std::vector<float> mixed(static_cast<size_t>(columns.last - columns.first + 1) * CHANNELS);
    std::vector<float> sum(static_cast<size_t>(f.at.screen_width) * CHANNELS);
    for (int y = 0; y < f.at.screen_height; ++y) {
        std::fill(mixed.begin(), mixed.end(), 0.0f);
        for (const Tap& tap : f.rows[static_cast<size_t>(y)]) {
            const uint8_t* pixel =
                picture.rgba.get() +
                (static_cast<size_t>(tap.index) * picture.width + columns.first) * 4;
            for (float* out = mixed.data(); out < mixed.data() + mixed.size(); pixel += 4) {
                float weight = tap.weight * pixel[3] * (1.0f / 255);
                *out++ += weight * linear.values[pixel[0]];
                *out++ += weight * linear.values[pixel[1]];
                *out++ += weight * linear.values[pixel[2]];
            }
        }
        float* out = sum.data();
        for (const std::vector<Tap>& taps : f.columns) {
            float red = 0;
            float green = 0;
            float blue = 0;
            for (const Tap& tap : taps) {
                const float* in = &mixed[static_cast<size_t>(tap.index - columns.first) * CHANNELS];
                red += tap.weight * in[0];
                green += tap.weight * in[1];
                blue += tap.weight * in[2];
            }
            *out++ = red;
            *out++ = green;
            *out++ = blue;
        }
        put_row(sum, screen_row(f.at, y, screen));
    }
}

}  // namespace

Placement place_picture(int width, int height, Fitting fitting) {
    Placement placement;
    placement.source_width = width;
    placement.source_height = height;
    double aspect = static_cast<double>(width) / height;
    bool wider = aspect > SCREEN_ASPECT;
    switch (fitting) {
        case Fitting::stretch:
            break;
        case Fitting::cover:
            if (wider) {
                placement.source_width = height * SCREEN_ASPECT;
                placement.source_x = (width - placement.source_width) / 2;
            } else {
                placement.source_height = width / SCREEN_ASPECT;
                placement.source_y = (height - placement.source_height) / 2;
            }
            break;
        case Fitting::fit:
            if (wider) {
                long rows = lround(double{SCREEN_HEIGHT} * SCREEN_ASPECT / aspect);
                placement.screen_height =
                    static_cast<int>(std::clamp(rows, 1L, long{SCREEN_HEIGHT}));
                placement.screen_y = (SCREEN_HEIGHT - placement.screen_height) / 2;
            } else {
                long columns = lround(double{SCREEN_WIDTH} * aspect / SCREEN_ASPECT);
                placement.screen_width =
                    static_cast<int>(std::clamp(columns, 1L, long{SCREEN_WIDTH}));
                placement.screen_x = (SCREEN_WIDTH - placement.screen_width) / 2;
            }
            break;
    }
    return placement;
}

int reduction_for_screen(int width, int height, Fitting fitting) {
    Placement at = place_picture(width, height, fitting);
    for (int reduction : {8, 4, 2}) {
        if (at.source_width / reduction >= 2.0 * at.screen_width &&
            at.source_height / reduction >= 2.0 * at.screen_height) {
            return reduction;
        }
    }
    return 1;
}

ReadRequest read_request_for(Fitting fitting) {
    ReadRequest request;
    request.reduction = [fitting](int width, int height) {
        return reduction_for_screen(width, height, fitting);
    };
    return request;
}

std::vector<Rgb8> scale_to_screen(const SourcePicture& picture, Fitting fitting) {
    std::vector<Rgb8> screen(SCREEN_BYTES);
    if (picture.width <= 0 || picture.height <= 0 || !picture.rgba) {
        return screen;  // nothing to show: black, like the bars
    }
    Placement at = place_picture(picture.width, picture.height, fitting);
    Filters filters{
        make_axis_filter(at.source_x, at.source_width, picture.width, at.screen_width),
        make_axis_filter(at.source_y, at.source_height, picture.height, at.screen_height), at};
    // Each order reads every picture pixel it needs once; they differ in how much work the first
    // pass does for each. A tall, thin picture enlarged across would have each of its rows spread
    // over the whole screen width before the rows are summed, and a wide, thin one the reverse.
    Span rows = span_of(filters.rows);
    Span columns = span_of(filters.columns);
    double columns_first = static_cast<double>(rows.last - rows.first + 1) *
                           static_cast<double>(tap_count(filters.columns));
    double rows_first = static_cast<double>(columns.last - columns.first + 1) *
                        static_cast<double>(tap_count(filters.rows));
    if (columns_first <= rows_first) {
        scale_columns_first(picture, filters, &screen);
    } else {
        scale_rows_first(picture, filters, columns, &screen);
    }
    return screen;
}

}  // namespace prepare
