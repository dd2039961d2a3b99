// The window module's one entry (hosts/window/window_module.h): the window host's two calls.
#include "hosts/window/window_module.h"
#include "hosts/sdl/sdl_host.h"

namespace {

const hosts::WindowModule window_module = {hosts::WINDOW_MODULE_INTERFACE, sizeof(hosts::Options),
                                           hosts::start_window_system, hosts::window_host};

}  // namespace

extern "C" const hosts::WindowModule* lens_window_module() {
    return &window_module;
}
