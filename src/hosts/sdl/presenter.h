// How the window host puts the emulated screen into its window, letterboxed and scaled by nearest
// neighbour. Two ways, one per window:
//
//   window surface: the host scales the frame itself into the window's own pixels and sends the
//     window system only the parts that changed since the last present. The default, where the
//     video driver offers such a surface (X11 does).
//   renderer: the whole frame goes into a texture that SDL's renderer (a GPU's, Mesa's software
//     GL or SDL's own software one) scales onto the window at every present. For drivers without
//     a window surface, and on request (--renderer).
//
//   std::unique_ptr<hosts::Presenter> presenter = hosts::surface_presenter(window, aspect);
//   presenter->present(pc::frame(), colours, whole);   // colours from hosts::dac_colours
#pragma once

#include <SDL.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "hosts/view/view_map.h"
#include "hosts/view/viewport.h"

namespace hosts {

class Presenter {
  public:
    virtual ~Presenter() = default;
    // Shows the frame of palette indices through the DAC's colours (0xAARRGGBB words). `whole`
    // asks for the whole window to be drawn again, as after a resize, an expose or a switch to or
    // from the full screen, when what the window system holds of it is stale or gone.
    virtual void present(const uint8_t* frame, const uint32_t* colours, bool whole) = 0;
    // The map of the picture's letterbox in what it is drawn into, in device pixels (more of them
    // than the window's points where the display is HiDPI), made anew when their number changes.
    virtual const ViewMap& view_map() = 0;
    // What the host's report calls the way: "window surface", "renderer opengl".
    virtual std::string name() const = 0;
};

// Null when the video driver offers the window no surface of its own, or one of other than 32-bit
// pixels.
std::unique_ptr<Presenter> surface_presenter(SDL_Window* window, PixelAspect aspect);
// Null, with SDL's error set, when no renderer or texture could be made.
std::unique_ptr<Presenter> renderer_presenter(SDL_Window* window, PixelAspect aspect);

}  // namespace hosts
