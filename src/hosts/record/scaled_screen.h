// The emulated screen as a recording shows it: the shown shape (4:3 or square pixels) times a
// whole scale, each picture pixel the screen pixel that the window's scaler would show there.
//
//   hosts::ScaledScreen scaled(hosts::PixelAspect::crt, 2);   // 640 x 480
//   hosts::Rect part = scaled.covering({x, y, width, height});  // what a screen change touches
//   scaled.index_row(pc::frame(), row, part.x, part.width, line);
#pragma once

#include <stdint.h>

#include <vector>

#include "hosts/view/viewport.h"

namespace hosts {

class ScaledScreen {
  public:
    ScaledScreen(PixelAspect aspect, int scale);

    Size size() const {
        return {static_cast<int>(column_of_.size()), static_cast<int>(row_of_.size())};
    }
    // The picture pixels that show the screen pixels of `screen_part` (in screen columns and
    // rows): a rectangle, since the scaling keeps order on each axis.
    Rect covering(const Rect& screen_part) const;
    // Picture row `row`, columns `x` to `x + width`, as the palette indices of `frame`.
    void index_row(const uint8_t* frame, int row, int x, int width, uint8_t* out) const;
    // The whole picture as 24-bit (red, green, blue) pixels, top row first; `rgb` holds the 256
    // colours as (red, green, blue).
    void rgb_picture(const uint8_t* frame, const uint8_t* rgb, uint8_t* out) const;

  private:
    Rect view_;                   // the whole picture, as the window's letterbox would place it
    std::vector<int> column_of_;  // the screen column shown in each picture column
    std::vector<int> row_of_;     // the screen row shown in each picture row
};

}  // namespace hosts
