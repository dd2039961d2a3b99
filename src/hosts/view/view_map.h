// Where each screen column and row lands among a host's pixels, for one view: built once when the
// view's size changes, then read by everything that draws into it or asks what lies under a point
// (the window's presenters and mouse, the recording's picture).
//
//   hosts::ViewMap map = hosts::ViewMap::letterboxed({width, height}, hosts::PixelAspect::crt);
//   hosts::Rect shown = map.part(changed);            // where a change to the screen goes
//   int column = map.columns()[x - map.view().x];     // the screen column unit x shows
//   hosts::ScreenPoint at = map.point(mouse_x, mouse_y);
//
// It holds what viewport.h computes, in tables: the units of a cell are those from its start up to
// the next cell's, none where a shrunk picture skips it.
#pragma once

#include <stdint.h>

#include <vector>

#include "hosts/view/viewport.h"
#include "pc/pc.h"

namespace hosts {

class ViewMap {
  public:
    // The map of `view`, a rectangle of the host's area in its units; empty by default.
    explicit ViewMap(const Rect& view = {0, 0, 0, 0});
    // The map of the letterbox of `area`, the whole of which it keeps as its area.
    static ViewMap letterboxed(Size area, PixelAspect aspect);

    const Rect& view() const { return view_; }
    // What the view lies in: the area it was letterboxed into, or what reaches the view's far
    // corner.
    Size area() const { return area_; }

    // The first unit of screen column `column` (0..320; 320 for the view's width), relative to
    // the view's left edge; the same for rows (0..200).
    int column_start(int column) const { return column_start_[column]; }
    int row_start(int row) const { return row_start_[row]; }
    // The screen column each unit across the view shows, view().width of them; the same for rows.
    const uint16_t* columns() const { return columns_.data(); }
    const uint16_t* rows() const { return rows_.data(); }

    // The units that show `screen_part`, a part of the 320 x 200 screen: view_part, from the
    // tables.
    Rect part(const Rect& screen_part) const;
    // The screen pixel under point (x, y) of the area, as screen_point finds it.
    ScreenPoint point(int x, int y) const { return screen_point(view_, x, y); }

  private:
    Rect view_;
    Size area_;
    int column_start_[pc::SCREEN_COLUMNS + 1];
    int row_start_[pc::SCREEN_ROWS + 1];
    std::vector<uint16_t> columns_;
    std::vector<uint16_t> rows_;
};

}  // namespace hosts
