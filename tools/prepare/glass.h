// How much like glass a prepared picture looks under the lens.
//
// The lens lights a cell by scaling its sample's palette index; glass would change only the
// sample's light. The figure compares the two over the lit cells of the lens (light factor above 1,
// sample on the screen) at a few positions spread over the screen: the colour the lens shows
// (palette entry n) against the sampled colour (palette entry of the sample) scaled in linear light
// to the luminance of entry n, each channel clamped at white. Its mean difference in OKLab is the
// figure: 0 when the lens keeps every hue and saturation, as on a grey ramp; a few hundredths are
// at the edge of what the eye sees; tenths are colour noise.
#pragma once

#include "prepare/palette.h"

namespace prepare {

double glass_figure(const IndexedPicture& picture);

}  // namespace prepare
