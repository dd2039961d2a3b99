// The window module's one entry (hosts/window/window_module.h): the window host's two calls, over
// plain data.
#include <string.h>

#include <string>

#include "hosts/sdl/sdl_host.h"
#include "hosts/window/window_module.h"

namespace {

// The reason leaves as characters copied into the caller's buffer, not as a std::string; on
// success `why` is left unwritten.
bool start_window_system(char* why, size_t why_size) {
    std::string reason;
    if (hosts::start_window_system(&reason)) {
        return true;
    }
    if (why_size > 0) {
        // One byte is kept for the terminator: with `why_size` 8, a 20-character reason is cut to
        // 7 and the 0 goes in why[7]. A size of 0 would wrap here, hence the check.
        size_t length = reason.size() < why_size - 1 ? reason.size() : why_size - 1;
        memcpy(why, reason.data(), length);
        why[length] = 0;
    }
    return false;
}

pc::Host* window_host(const hosts::WindowSettings* settings) {
    return hosts::window_host(*settings);
}

const hosts::WindowModule window_module = {hosts::WINDOW_MODULE_INTERFACE, start_window_system,
                                           window_host};

}  // namespace

extern "C" const hosts::WindowModule* lens_window_module() {
    return &window_module;
}
