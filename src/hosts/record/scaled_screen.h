// The emulated screen as a recording shows it: the shown shape (4:3 or square pixels) times a
// whole scale, each picture pixel the screen pixel that the window's scaler would show there.
//
//   hosts::ScaledScreen scaled(hosts::PixelAspect::crt, 2);   // 640 x 480
//   hosts::Rect part = scaled.covering({x, y, width, height});  // what a screen change touches
//   scaled.index_row(pc::frame(), row, part.x, part.width, line);
#pragma once

#include <stdint.h>

#include "hosts/view/view_map.h"
#include "hosts/view/viewport.h"

namespace hosts {

class ScaledScreen {
  public:
    ScaledScreen(PixelAspect aspect, int scale);

    Size size() const { return map_.area(); }
    // The picture pixels that show the screen pixels of `screen_part` (in screen columns and
    // rows): a rectangle, since the scaling keeps order on each axis.
    Rect covering(const Rect& screen_part) const { return map_.part(screen_part); }
    // Picture row `row`, columns `x` to `x + width`, as the palette indices of `frame`.
    void index_row(const uint8_t* frame, int row, int x, int width, uint8_t* out) const;
    // The whole picture as 24-bit (red, green, blue) pixels, top row first; `rgb` holds the 256
    // colours as (red, green, blue).
    void rgb_picture(const uint8_t* frame, const uint8_t* rgb, uint8_t* out) const;

  private:
    // The window's map for a window of the picture's size, whose letterbox is the whole picture:
    // the shown shape times a whole scale fits it exactly.
    ViewMap map_;
};

}  // namespace hosts
