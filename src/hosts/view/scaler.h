// The emulated screen scaled into a host's own 32-bit pixel buffer by nearest neighbour, each
// palette index through the DAC's colours on the way: the picture a window or a recording shows,
// drawn part by part so that a host can redraw only what changed.
//
//   hosts::ViewMap map = hosts::ViewMap::letterboxed(area, aspect);   // once per size
//   hosts::Target target = {pixels, pitch_bytes, area};
//   hosts::fill_bars(target, map.view(), black);                      // after a resize
//   hosts::scale_part(pc::frame(), colours, map, changed, target);
//
// The screen pixel a buffer pixel shows is the one screen_point names for it, so the picture and
// the mouse agree.
#pragma once

#include <stdint.h>

#include "hosts/view/view_map.h"
#include "hosts/view/viewport.h"

namespace hosts {

// A buffer of 32-bit pixels, `size` of them in rows `pitch_bytes` apart (a multiple of 4).
struct Target {
    uint32_t* pixels;
    int pitch_bytes;
    Size size;
};

// Draws the buffer pixels of the map's view that show the screen pixels of `screen_part`, each the
// colour `colours` (256 pixel words) gives the index of the pixel it shows. The view lies inside
// the buffer. Allocates nothing.
void scale_part(const uint8_t* indices, const uint32_t* colours, const ViewMap& map,
                const Rect& screen_part, const Target& target);
// Paints the pixels of the buffer that lie outside `view` `colour`: the letterbox's bars.
void fill_bars(const Target& target, const Rect& view, uint32_t colour);

}  // namespace hosts
