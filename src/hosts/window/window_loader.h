// Finding and loading the window module (window_module.h) at the moment a window is to open, and
// making the window host with it. The module is looked for beside the executable, where the build
// puts it, and then in LENS_WINDOW_MODULE_DIR relative to the executable's folder (../lib/lens),
// where an install prefix holds it with the executable in bin/.
//
//   std::string why;
//   pc::Host* window = hosts::load_window_host(options, &why);   // null: say `why`, exit 2
#pragma once

#include <string>

#include "hosts/options.h"
#include "pc/pc.h"

namespace hosts {

// The window host of the window module, for these options, once its window system has started;
// null, with one line in `why`, when there is no module or it cannot be loaded (as on a machine
// without SDL's libraries), when it is of another build, or when there is no display to open a
// window on. Call once.
pc::Host* load_window_host(const Options& options, std::string* why);

}  // namespace hosts
