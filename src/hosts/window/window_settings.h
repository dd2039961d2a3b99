// What a window host is made from, on any system: the window's options, as plain values.
//
//   hosts::WindowSettings settings = hosts::window_settings(options);
#pragma once

#include <stdint.h>

#include "hosts/options.h"

namespace hosts {

// All a window host is made from. Plain data, so that it crosses into the window module
// (window_module.h) with nothing of either side's C++ library. Each means what its namesake in
// Options means, and starts as that one does; `renderer` is the SDL window's alone.
struct WindowSettings {
    uint32_t scale = DEFAULT_SCALE;
    bool fullscreen = false;
    uint32_t fps = DEFAULT_FPS;
    bool square_pixels = false;
    bool renderer = false;
};

inline WindowSettings window_settings(const Options& options) {
    return {options.scale, options.fullscreen, options.fps, options.square_pixels,
            options.renderer};
}

}  // namespace hosts
