// Where the emulated 320 x 200 screen goes in a host's window, and which screen pixel lies under a
// point of that window. Every host with a screen uses these, so that the picture and the mouse
// agree on one geometry.
//
//   hosts::Rect view = hosts::letterbox({window_width, window_height}, hosts::PixelAspect::crt);
//   draw the 320 x 200 frame scaled into `view` (nearest neighbour), black around it;
//   hosts::ScreenPoint at = hosts::screen_point(view, mouse_x, mouse_y);
//   pc::mouse_moved(at.column, at.row);
//
// Sizes and points are in one unit, whichever the host draws in (window points or device pixels).
#pragma once

namespace hosts {

// crt: the 320 x 200 pixels are 1.2 times as tall as wide, as on a 4:3 monitor (shown as 320 x
// 240). square: 320 x 200 shown as it is stored.
enum class PixelAspect { crt, square };

struct Size {
    int width;
    int height;
};

struct Rect {
    int x;
    int y;
    int width;
    int height;
};

struct ScreenPoint {
    int column;  // 0..319
    int row;     // 0..199
};

// The shape the screen is shown in: 320 x 240 or 320 x 200.
Size shown_shape(PixelAspect aspect);
// The shape scaled by a whole factor: a window's starting size.
Size scaled_shape(PixelAspect aspect, int scale);
// The largest rectangle of the shown shape that fits in `area`, centred; its sides are rounded to
// whole units, so the shape is kept to within half a unit. Empty for an empty area.
Rect letterbox(Size area, PixelAspect aspect);
// The screen pixel shown at point (x, y) of the area, the point taken at its centre as the scaler
// samples it; points off the picture are clamped to its nearest edge pixel.
ScreenPoint screen_point(const Rect& view, int x, int y);

// The inverse, on one axis: the first of `length` units, split into `count` equal cells, whose
// centre lies in cell `cell` (0..count; `length` for `count`). The units of cell c are those from
// first_unit_of_cell(c) up to first_unit_of_cell(c + 1), none where a shrunk picture skips it.
int first_unit_of_cell(int cell, int length, int count);
// The part of `view` that shows the part `screen_part` of the 320 x 200 screen: where a change to
// those pixels goes in the area. Empty when the view shows none of them.
Rect view_part(const Rect& view, const Rect& screen_part);
// The unit of a `pixels` long side that a `points` long side's point falls in, the point taken at
// its centre: where a mouse position in window points lies in a surface of device pixels (HiDPI).
int point_to_pixel(int point, int points, int pixels);

}  // namespace hosts
