#include "hosts/sdl/x_watch.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

namespace hosts {
namespace {

struct XWatch {
    Window window = 0;
    XErrorHandler earlier_handler = nullptr;
    bool connection_lost = false;
    bool window_destroyed = false;
    bool closing = false;
};
XWatch x_watch;

// Xlib's own handler would say it in its words; the host says it in one line at the next poll.
int quiet_io_error(Display*) {
    return 0;
}

// Called where Xlib would otherwise exit the process. Returning leaves the connection marked
// broken, and later Xlib calls on it return at once, but for a wait for an event: SDL waits so for
// the window's unmapping as it closes it. The screenshot is written by then, and the process ends
// here, as a run that could not end its own way.
void on_connection_lost(Display*, void*) {
    x_watch.connection_lost = true;
    if (x_watch.closing) {
        fputs("lens: the connection to the display was lost as the window closed\n", stderr);
        exit(1);
    }
}

// An error about the window means that it has gone. Any other goes where it went before.
int on_x_error(Display* display, XErrorEvent* error) {
    if (x_watch.window != 0 && error->resourceid == x_watch.window) {
        x_watch.window_destroyed = true;
        return 0;
    }
    return x_watch.earlier_handler ? x_watch.earlier_handler(display, error) : 0;
}

}  // namespace

void watch_x_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    x_watch.window = info.info.x11.window;
    XSetIOErrorHandler(quiet_io_error);
    XSetIOErrorExitHandler(info.info.x11.display, on_connection_lost, nullptr);
    XErrorHandler earlier = XSetErrorHandler(on_x_error);
    if (earlier != on_x_error) {
        x_watch.earlier_handler = earlier;
    }
}

XLoss x_loss() {
    if (x_watch.connection_lost) {
        return XLoss::connection;
    }
    return x_watch.window_destroyed ? XLoss::window : XLoss::none;
}

XClosing::XClosing() {
    x_watch.closing = true;
}

XClosing::~XClosing() {
    x_watch.closing = false;
}

bool XClosing::active() {
    return x_watch.closing;
}

}  // namespace hosts
