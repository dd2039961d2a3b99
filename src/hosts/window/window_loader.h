// Finding and loading the window module (window_module.h) at the moment a window is to open.
// It is looked for beside the executable, where the build puts it, and then in
// LENS_WINDOW_MODULE_DIR relative to the executable's folder (../lib/lens), where an install
// prefix holds it with the executable in bin/.
#pragma once

#include <string>

#include "hosts/window/window_module.h"

namespace hosts {

// The module's table; null, with one line in `why`, when there is no module or it cannot be
// loaded, as on a machine without SDL's libraries, or when it is of another build.
const WindowModule* load_window_module(std::string* why);

}  // namespace hosts
