// The window host: the emulated screen in a desktop window over SDL2, the mouse from that window,
// frames paced by the host's own clock. SDL stays inside this folder, which lens loads as the
// window module (hosts/window/window_module.h) when a window is to open.
//
//   std::string why;
//   if (!hosts::start_window_system(&why)) { report `why`; exit 2; }
//   pc::attach_host(hosts::window_host(hosts::window_settings(options)));
//
// The window opens when the program switches to mode 13h and closes when it switches back. A left
// or right click ends the run, and so does closing the window, turned into a left click at the
// next mouse poll so that the program ends its own way. So do an X display that goes away and a
// window that another client destroys, with one line on standard error.
#pragma once

#include <string>

#include "hosts/window/window_settings.h"
#include "pc/pc.h"

namespace hosts {

// Starts SDL's video on the window system that DISPLAY or WAYLAND_DISPLAY names. False, with one
// line in `why`, when there is none to show a window on. A driver asked for by name in
// SDL_VIDEODRIVER is taken as it is, even one that shows nothing (offscreen, dummy).
bool start_window_system(std::string* why);

// The window host for these settings, made once and kept for the life of the process. Call after a
// successful `start_window_system`.
pc::Host* window_host(const WindowSettings& settings);

}  // namespace hosts
