// The window's X11 display, watched so that a display that goes away, or another client that
// destroys the window, ends the run as a close does instead of ending the process inside Xlib.
//
//   hosts::watch_x_window(window);            // once the window is open
//   if (hosts::x_loss() != hosts::XLoss::none) { stop using the window; end the run }
//   hosts::XClosing closing;                  // around SDL's taking the window down
//
// Xlib reports both through callbacks of the whole process, so what is watched is the process's
// state: one window at a time. A window of another video driver is not watched.
#pragma once

#include <SDL.h>

namespace hosts {

enum class XLoss { none, connection, window };

// Starts watching the X11 window under `window`, if it is one.
void watch_x_window(SDL_Window* window);
// What has been lost so far, the connection first.
XLoss x_loss();

// While one lives, SDL is taking the window down: a connection lost then ends the process with
// one line, as SDL would wait for an unmapping that never comes. Not nested.
class XClosing {
  public:
    XClosing();
    ~XClosing();
    XClosing(const XClosing&) = delete;
    XClosing& operator=(const XClosing&) = delete;
    // Whether the window is being taken down now.
    static bool active();
};

}  // namespace hosts
