// The geometry and colours that every host with a screen shares.
#include <gtest/gtest.h>

#include <vector>

#include "hosts/view/changed_parts.h"
#include "hosts/view/frame_pixels.h"
#include "hosts/view/scaler.h"
#include "hosts/view/view_map.h"
#include "hosts/view/viewport.h"
#include "machine/machine.h"
#include "pc/pc.h"

namespace hosts {

bool operator==(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.width << "x" << r.height << " at " << r.x << "," << r.y;
}

}  // namespace hosts

namespace {

using hosts::PixelAspect;
using hosts::Rect;
using hosts::Size;

TEST(Viewport, StartingWindowIsTheShownShapeTimesTheScale) {
    struct Case {
        PixelAspect aspect;
        int scale;
        int width;
        int height;
    };
    for (const Case& c :
         {Case{PixelAspect::crt, 3, 960, 720}, Case{PixelAspect::crt, 1, 320, 240},
          Case{PixelAspect::square, 3, 960, 600}, Case{PixelAspect::square, 16, 5120, 3200}}) {
        Size size = hosts::scaled_shape(c.aspect, c.scale);
        EXPECT_EQ(size.width, c.width) << c.scale;
        EXPECT_EQ(size.height, c.height) << c.scale;
    }
}

TEST(Viewport, LetterboxIsTheLargestCentredFitOfTheShape) {
    struct Case {
        Size area;
        PixelAspect aspect;
        Rect view;
    };
    const Case cases[] = {
        {{960, 720}, PixelAspect::crt, {0, 0, 960, 720}},
        {{1280, 720}, PixelAspect::crt, {160, 0, 960, 720}},     // bars left and right
        {{960, 1000}, PixelAspect::crt, {0, 140, 960, 720}},     // bars above and below
        {{1280, 720}, PixelAspect::square, {64, 0, 1152, 720}},  // 320 x 200 at 3.6
        {{1920, 1200}, PixelAspect::square, {0, 0, 1920, 1200}},
        {{1921, 1201}, PixelAspect::crt, {160, 0, 1601, 1201}},  // 1601.33 rounds down
        {{100, 100}, PixelAspect::square, {0, 18, 100, 63}},     // 62.5 rounds up
        {{321, 241}, PixelAspect::crt, {0, 0, 321, 241}},        // 240.75 rounds up
        {{1, 1}, PixelAspect::crt, {0, 0, 1, 1}},
        {{16384, 16384}, PixelAspect::crt, {0, 2048, 16384, 12288}},
        {{0, 720}, PixelAspect::crt, {0, 0, 0, 0}},
        {{960, -1}, PixelAspect::crt, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hosts::letterbox(c.area, c.aspect), c.view)
            << c.area.width << "x" << c.area.height;
    }
}

TEST(Viewport, ScreenPointOfWindowPoints) {
    struct Case {
        Rect view;
        int x;
        int y;
        int column;
        int row;
    };
    const Rect full = {0, 0, 960, 720};
    const Rect barred = {160, 0, 960, 720};
    const Case cases[] = {
        {full, 0, 0, 0, 0},
        {full, 959, 719, 319, 199},
        {full, 2, 3, 0, 0},
        {full, 3, 4, 1, 1},  // row 1 starts at 3.6 units
        {full, 480, 360, 160, 100},
        {barred, 160, 0, 0, 0},
        {barred, 1119, 719, 319, 199},
        // Off the picture: clamped to the nearest edge pixel.
        {barred, 100, 300, 0, 83},
        {barred, 1200, 300, 319, 83},
        {full, -5, -5, 0, 0},
        {full, 5000, 5000, 319, 199},
        {{0, 0, 0, 0}, 10, 10, 0, 0},
    };
    for (const Case& c : cases) {
        hosts::ScreenPoint at = hosts::screen_point(c.view, c.x, c.y);
        EXPECT_EQ(at.column, c.column) << c.view << " x " << c.x;
        EXPECT_EQ(at.row, c.row) << c.view << " y " << c.y;
    }
}

// Across a whole view, each screen pixel gets a run of window points as long as the scale to within
// less than one, and the runs come in order: when enlarging, none is skipped and none is widened
// at the expense of a neighbour.
TEST(Viewport, ScreenPointsCoverTheScreenEvenly) {
    for (Rect view : {Rect{0, 0, 960, 720}, Rect{64, 0, 1152, 720}, Rect{0, 18, 100, 63},
                      Rect{7, 5, 320, 240}, Rect{0, 0, 2000, 1}}) {
        SCOPED_TRACE(testing::Message() << view);
        std::vector<int> columns(320, 0);
        std::vector<int> rows(200, 0);
        int previous_column = 0;
        int previous_row = 0;
        for (int i = 0; i < view.width; ++i) {
            int column = hosts::screen_point(view, view.x + i, view.y).column;
            ASSERT_GE(column, previous_column);
            previous_column = column;
            ++columns[column];
        }
        for (int i = 0; i < view.height; ++i) {
            int row = hosts::screen_point(view, view.x, view.y + i).row;
            ASSERT_GE(row, previous_row);
            previous_row = row;
            ++rows[row];
        }
        double column_scale = view.width / 320.0;
        double row_scale = view.height / 200.0;
        for (int count : columns) {
            EXPECT_LT(std::abs(count - column_scale), 1.0);
        }
        for (int count : rows) {
            EXPECT_LT(std::abs(count - row_scale), 1.0);
        }
    }
}

// Views of every kind: whole multiples, letterboxed, fractional, shrunk, offset.
const Rect VIEWS[] = {{0, 0, 960, 720}, {20, 0, 960, 720},  {64, 0, 1152, 720}, {0, 18, 100, 63},
                      {7, 5, 320, 240}, {0, 0, 1601, 1201}, {3, 1, 319, 199},   {0, 0, 1, 1}};

// The inverse geometry names, for each screen pixel, exactly the window points that screen_point
// maps to it.
TEST(Viewport, ViewPartOfAPixelIsWhereScreenPointFindsIt) {
    for (const Rect& view : VIEWS) {
        SCOPED_TRACE(testing::Message() << view);
        int wrong = 0;
        for (int x = view.x; x < view.x + view.width; ++x) {
            int column = hosts::screen_point(view, x, view.y).column;
            Rect part = hosts::view_part(view, {column, 0, 1, 1});
            wrong += x < part.x || x >= part.x + part.width;
        }
        for (int y = view.y; y < view.y + view.height; ++y) {
            int row = hosts::screen_point(view, view.x, y).row;
            Rect part = hosts::view_part(view, {0, row, 1, 1});
            wrong += y < part.y || y >= part.y + part.height;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(hosts::view_part(view, {0, 0, 320, 200}), view);
    }
    // A shrunk view skips some pixels altogether.
    EXPECT_EQ(hosts::view_part({0, 0, 100, 63}, {0, 0, 1, 1}).width, 0);
}

// The map's tables, built once per view, say what the arithmetic says: the screen pixel of each
// unit, the units of each part, the letterbox of an area.
TEST(ViewMap, TablesAgreeWithTheGeometryTheyHold) {
    const Rect parts[] = {{0, 0, 1, 1},        {319, 199, 1, 1}, {0, 0, 320, 200},
                          {215, 95, 105, 105}, {100, 0, 1, 200}, {111, 57, 107, 109}};
    for (const Rect& view : VIEWS) {
        SCOPED_TRACE(testing::Message() << view);
        hosts::ViewMap map(view);
        int wrong = 0;
        for (int u = 0; u < view.width; ++u) {
            wrong += map.columns()[u] != hosts::screen_point(view, view.x + u, view.y).column;
        }
        for (int u = 0; u < view.height; ++u) {
            wrong += map.rows()[u] != hosts::screen_point(view, view.x, view.y + u).row;
        }
        EXPECT_EQ(wrong, 0);
        for (const Rect& part : parts) {
            EXPECT_EQ(map.part(part), hosts::view_part(view, part)) << part;
        }
    }
    for (Size area : {Size{1280, 720}, Size{960, 1000}, Size{100, 100}, Size{0, 720}}) {
        hosts::ViewMap map = hosts::ViewMap::letterboxed(area, PixelAspect::crt);
        EXPECT_EQ(map.view(), hosts::letterbox(area, PixelAspect::crt));
        EXPECT_EQ(map.area().width, area.width);
        EXPECT_EQ(map.area().height, area.height);
    }
}

TEST(Viewport, PointToPixelScalesPointsAtTheirCentres) {
    struct Case {
        int point;
        int points;
        int pixels;
        int pixel;
    };
    const Case cases[] = {
        {0, 960, 960, 0},      {959, 960, 960, 959}, {0, 960, 1920, 1},  {959, 960, 1920, 1919},
        {480, 960, 1920, 961}, {1, 3, 4, 2},         {-1, 960, 960, -1}, {10, 0, 0, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hosts::point_to_pixel(c.point, c.points, c.pixels), c.pixel)
            << c.point << " of " << c.points << " in " << c.pixels;
    }
}

// A frame whose indices vary along both axes, and colours that tell every index apart.
struct Picture {
    std::vector<uint8_t> indices = std::vector<uint8_t>(pc::FRAME_BYTES);
    uint32_t colours[pc::DAC_ENTRIES];
    Picture() {
        for (int i = 0; i < pc::FRAME_BYTES; ++i) {
            indices[static_cast<size_t>(i)] = static_cast<uint8_t>((i % 320) * 7 + (i / 320) * 13);
        }
        for (uint32_t i = 0; i < 256; ++i) {
            colours[i] = 0xFF000000u | i * 0x010203u;
        }
    }
};

// A pixel buffer of `area` with padded rows, every pixel `fill` to begin with.
struct Buffer {
    static constexpr int PADDING = 5;
    Buffer(Size area, uint32_t fill)
        : size(area),
          pitch_words(area.width + PADDING),
          pixels(static_cast<size_t>(pitch_words * area.height), fill) {}
    hosts::Target target() { return {pixels.data(), pitch_words * 4, size}; }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * pitch_words + x)]; }
    Size size;
    int pitch_words;
    std::vector<uint32_t> pixels;
};

constexpr uint32_t BLANK = 0x12345678u;
constexpr uint32_t BAR = 0xFF000000u;

// Each pixel as the mouse geometry has it: the colour of the screen pixel under it inside the
// view, the bar's outside, and the padding left alone.
TEST(Scaler, WholeViewShowsTheScreenPixelUnderEachPoint) {
    Picture picture;
    for (const Rect& view : VIEWS) {
        SCOPED_TRACE(testing::Message() << view);
        Size area = {view.width + 2 * view.x + 3, view.height + 2 * view.y + 1};
        Buffer buffer(area, BLANK);
        hosts::fill_bars(buffer.target(), view, BAR);
        hosts::scale_part(picture.indices.data(), picture.colours, hosts::ViewMap(view),
                          {0, 0, 320, 200}, buffer.target());
        int wrong = 0;
        for (int y = 0; y < area.height; ++y) {
            for (int x = 0; x < buffer.pitch_words; ++x) {
                bool inside = x >= view.x && x < view.x + view.width && y >= view.y &&
                              y < view.y + view.height;
                hosts::ScreenPoint at = hosts::screen_point(view, x, y);
                uint32_t expected = x >= area.width ? BLANK
                                    : inside ? picture.colours[picture.indices[static_cast<size_t>(
                                                   at.row * 320 + at.column)]]
                                             : BAR;
                wrong += buffer.at(x, y) != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A part draws what the whole view has there and nothing else: at the screen's edges and corners
// too, where the part's rectangle meets the view's.
TEST(Scaler, PartDrawsItsViewPartAndNothingElse) {
    Picture picture;
    const Rect parts[] = {{0, 0, 1, 1},        {319, 199, 1, 1},  {0, 0, 105, 105},
                          {215, 95, 105, 105}, {0, 150, 320, 50}, {100, 0, 1, 200},
                          {111, 57, 107, 109}};
    for (const Rect& view : VIEWS) {
        Size area = {view.x + view.width, view.y + view.height};
        hosts::ViewMap map(view);
        Buffer whole(area, BLANK);
        hosts::scale_part(picture.indices.data(), picture.colours, map, {0, 0, 320, 200},
                          whole.target());
        for (const Rect& part : parts) {
            SCOPED_TRACE(testing::Message() << view << ", part " << part);
            Buffer drawn(area, BLANK);
            hosts::scale_part(picture.indices.data(), picture.colours, map, part, drawn.target());
            Rect shown = hosts::view_part(view, part);
            int wrong = 0;
            for (int y = 0; y < area.height; ++y) {
                for (int x = 0; x < area.width; ++x) {
                    bool in_part = x >= shown.x && x < shown.x + shown.width && y >= shown.y &&
                                   y < shown.y + shown.height;
                    wrong += drawn.at(x, y) != (in_part ? whole.at(x, y) : BLANK);
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// The parts hug the changes: one per band of changed rows, from its leftmost change to its
// rightmost.
struct ChangeCase {
    const char* name;
    std::vector<std::pair<int, int>> changed;  // (column, row)
    std::vector<Rect> parts;
};

TEST(ChangedParts, CoverEveryChangeInAFewBands) {
    std::vector<std::pair<int, int>> every_other_row;
    for (int row = 0; row < 200; row += 2) {
        every_other_row.push_back({row, row});
    }
    const ChangeCase cases[] = {
        {"equal frames", {}, {}},
        {"one pixel", {{5, 7}}, {{5, 7, 1, 1}}},
        {"either side of a word's edge", {{7, 3}, {8, 3}, {311, 4}, {312, 4}}, {{7, 3, 306, 2}}},
        {"the corners",
         {{0, 0}, {319, 0}, {0, 199}, {319, 199}},
         {{0, 0, 320, 1}, {0, 199, 320, 1}}},
        {"one band, two blocks side by side", {{10, 10}, {300, 11}, {150, 12}}, {{10, 10, 291, 3}}},
        {"two bands",
         {{10, 10}, {12, 11}, {200, 100}, {201, 104}, {199, 101}, {200, 102}, {200, 103}},
         {{10, 10, 3, 2}, {199, 100, 3, 5}}},
        // Past the limit the last band takes in the rest.
        {"banded",
         every_other_row,
         {{0, 0, 1, 1},
          {2, 2, 1, 1},
          {4, 4, 1, 1},
          {6, 6, 1, 1},
          {8, 8, 1, 1},
          {10, 10, 1, 1},
          {12, 12, 1, 1},
          {14, 14, 185, 185}}},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> before(pc::FRAME_BYTES, 9);
        std::vector<uint8_t> after = before;
        for (auto [column, row] : c.changed) {
            after[static_cast<size_t>(row * 320 + column)] = 10;
        }
        Rect parts[hosts::MAX_CHANGED_PARTS];
        int count = hosts::changed_parts(before.data(), after.data(), parts);
        EXPECT_EQ(std::vector<Rect>(parts, parts + count), c.parts);
    }
}

// Entries written through the DAC's ports come out widened to 8 bits and packed 0xAARRGGBB.
TEST(FramePixels, DacColoursArePackedOpaque) {
    pc::power_on();
    const uint8_t entries[][4] = {
        // index, red, green, blue (6 bits)
        {0, 0, 0, 0},
        {1, 63, 32, 1},
        {200, 10, 20, 30},
        {255, 63, 63, 63},
    };
    for (const auto& e : entries) {
        machine_port_out(0x3C8, e[0]);
        for (int k = 1; k <= 3; ++k) {
            machine_port_out(0x3C9, e[k]);
        }
    }
    uint32_t colours[pc::DAC_ENTRIES];
    hosts::dac_colours(colours);
    EXPECT_EQ(colours[0], 0xFF000000u);
    EXPECT_EQ(colours[1], 0xFFFF8204u);    // 32 -> 130, 1 -> 4
    EXPECT_EQ(colours[200], 0xFF285179u);  // 10 -> 40, 20 -> 81, 30 -> 121
    EXPECT_EQ(colours[255], 0xFFFFFFFFu);
}

TEST(FramePixels, EachIndexLandsAtItsPixelAndRowsKeepThePitch) {
    uint32_t colours[pc::DAC_ENTRIES];
    for (uint32_t i = 0; i < 256; ++i) {
        colours[i] = 0xFF000000u | i * 0x010203u;
    }
    std::vector<uint8_t> indices(pc::FRAME_BYTES);
    for (int y = 0; y < pc::SCREEN_ROWS; ++y) {
        for (int x = 0; x < pc::SCREEN_COLUMNS; ++x) {
            indices[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>(x * 7 + y * 13);
        }
    }
    constexpr int PITCH_WORDS = 336;  // rows padded, as a texture's may be
    constexpr uint32_t UNTOUCHED = 0x12345678u;
    std::vector<uint32_t> pixels(static_cast<size_t>(PITCH_WORDS * pc::SCREEN_ROWS), UNTOUCHED);
    hosts::frame_pixels(indices.data(), colours, pixels.data(), PITCH_WORDS * 4);
    int wrong = 0;
    for (int y = 0; y < pc::SCREEN_ROWS; ++y) {
        for (int x = 0; x < PITCH_WORDS; ++x) {
            uint32_t expected =
                x < 320 ? colours[indices[static_cast<size_t>(y * 320 + x)]] : UNTOUCHED;
            wrong += pixels[static_cast<size_t>(y * PITCH_WORDS + x)] != expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
