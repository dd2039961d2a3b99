// The window host on Windows: the emulated screen in a window of its own, drawn with GDI, the
// mouse from that window, frames paced by the host's own clock. Nothing but the system's DLLs;
// Windows' types stay inside this folder.
//
//   std::string why;
//   if (!hosts::start_win32_window_system(&why)) { report `why`; exit 2; }
//   pc::attach_host(hosts::win32_window_host(hosts::window_settings(options)));
//
// What the Linux window does, it does: the window opens when the program switches to mode 13h and
// closes when it switches back, showing the last frame up to then; the picture is letterboxed in
// the monitor's 4:3 shape (or shown 1:1 with --square-pixels) and redrawn only where it changed;
// F11 and Alt+Enter toggle the full screen; a left or right click ends the run, and so do Alt+F4
// and closing the window, turned into a left click at the next mouse poll so that the program
// ends its own way.
#pragma once

#include <string>

#include "hosts/window/window_settings.h"
#include "pc/pc.h"

namespace hosts {

// Registers the window's class. False, with one line in `why`, where no window can be made.
bool start_win32_window_system(std::string* why);

// The window host for these settings, made once and kept for the life of the process. Call after a
// successful `start_win32_window_system`.
pc::Host* win32_window_host(const WindowSettings& settings);

}  // namespace hosts
