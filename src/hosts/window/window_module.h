// The window host as a module of its own, loaded only when a window is to open, so that a run
// without one (headless, --help, a bad option) maps neither SDL nor X11 nor the many libraries
// under them. The module, lens-window.so, is built from hosts/sdl and exports this one entry; the
// emulated PC it drives stays in the executable, which exports pc::* to it.
//
//   const hosts::WindowModule* module = lens_window_module();   // found by window_loader.cpp
//   if (module->start_window_system(reason, sizeof reason)) {
//       hosts::WindowSettings settings = hosts::window_settings(options);
//       pc::Host* host = module->window_host(&settings);
//   }
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "hosts/window/window_settings.h"
#include "pc/pc.h"

namespace hosts {

// Raised whenever this table, or what crosses it, changes shape: a module of another build is
// refused rather than called.
constexpr uint32_t WINDOW_MODULE_INTERFACE = 2;

struct WindowModule {
    uint32_t interface;
    // As hosts/sdl/sdl_host.h describes them; the reason, one line, goes into `why`, cut to fit
    // `why_size` bytes with its terminating zero.
    bool (*start_window_system)(char* why, size_t why_size);
    pc::Host* (*window_host)(const WindowSettings* settings);
};

// The name of the module's entry, which returns its table.
constexpr const char* WINDOW_MODULE_ENTRY = "lens_window_module";
using WindowModuleEntry = const WindowModule* (*)();

}  // namespace hosts
