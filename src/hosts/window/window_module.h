// The window host as a module of its own, loaded only when a window is to open, so that a run
// without one (headless, --help, a bad option) maps neither SDL nor X11 nor the many libraries
// under them. The module, lens-window.so, is built from hosts/sdl and exports this one entry; the
// emulated PC it drives stays in the executable, which exports pc::* to it.
//
//   const hosts::WindowModule* window = hosts::load_window_module(&why);   // window_loader.h
//   if (window && window->start_window_system(&why)) host = window->window_host(options);
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "hosts/options.h"
#include "pc/pc.h"

namespace hosts {

// Raised whenever this table, or what crosses it, changes shape: a module of another build is
// refused rather than called.
constexpr uint32_t WINDOW_MODULE_INTERFACE = 1;

struct WindowModule {
    uint32_t interface;
    size_t options_size;  // sizeof(Options) where the module was built
    // As hosts/sdl/sdl_host.h describes them.
    bool (*start_window_system)(std::string* why);
    pc::Host* (*window_host)(const Options& options);
};

// The name of the module's entry, which returns its table.
constexpr const char* WINDOW_MODULE_ENTRY = "lens_window_module";
using WindowModuleEntry = const WindowModule* (*)();

}  // namespace hosts
