// The window host: the emulated screen in a desktop window over SDL2, the mouse from that window,
// frames paced by the host's own clock. SDL stays inside this folder.
//
//   std::string why;
//   if (!host::start_window_system(&why)) { report `why`; exit 2; }
//   host::run_window(options);   // does not return
//
// The window opens when the program switches to mode 13h and closes when it switches back. A left
// or right click ends the run, and so do closing the window and Ctrl+C, both turned into a left
// click at the next mouse poll so that the program ends its own way.
#pragma once

#include <string>

#include "hosts/options.h"

namespace host {

// Starts SDL's video on the window system that DISPLAY or WAYLAND_DISPLAY names. False, with one
// line in `why`, when there is none to show a window on. A driver asked for by name in
// SDL_VIDEODRIVER is taken as it is, even one that shows nothing (offscreen, dummy).
bool start_window_system(std::string* why);

// Runs the program on the emulated PC under the window host; does not return. Call after a
// successful `start_window_system`.
[[noreturn]] void run_window(const Options& options);

}  // namespace host
