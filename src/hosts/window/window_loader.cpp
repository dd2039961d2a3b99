/*
 * Finds the window module on disk, loads it and has it make the window host. The search yields the
 * module's table of functions; through that table the window system is started first, and the host
 * is asked for only once that succeeds. A step that fails puts its reason in `why` and returns
 * null, which ends the attempt.
 */
#include "hosts/window/window_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include "hosts/window/window_module.h"
#include "process/own_place/own_place.h"

namespace hosts {
namespace {

const WindowModule* take_table(void* module, const std::string& path, std::string* why) {
    auto entry = reinterpret_cast<WindowModuleEntry>(dlsym(module, WINDOW_MODULE_ENTRY));
    const WindowModule* table = entry ? entry() : nullptr;
    // The null test comes first, so a module without the entry is refused before the table is
    // read.
    if (!table || table->interface != WINDOW_MODULE_INTERFACE) {
        *why = path + " is not the window module of this build of lens";
        return nullptr;
    }
    return table;
}

const WindowModule* load_window_module(std::string* why) {
    std::string folder = own_place::executable_folder();
    if (folder.empty()) {
        *why = "a window needs " LENS_WINDOW_MODULE ", and the folder of lens cannot be told";
        return nullptr;
    }
    // Nothing is put between the folder and what follows, so `folder` has to end in its own
    // separator.
    const std::string places[] = {folder + LENS_WINDOW_MODULE,
                                  folder + LENS_WINDOW_MODULE_DIR "/" LENS_WINDOW_MODULE};
    for (const std::string& path : places) {
        // Only a missing file moves the search on: one that is there but fails to load, or is of
        // another build, ends it, and the second place is not tried.
        if (access(path.c_str(), F_OK) != 0) {
            continue;
        }
        // Loaded for the rest of the process: the host it makes lives as long.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            *why = std::string(
                       "a window needs the libraries of SDL2 and X11, which cannot be "
                       "loaded here (") +
                   dlerror() + ")";
            return nullptr;
        }
        return take_table(module, path, why);
    }
    const char* missing = "a window needs " LENS_WINDOW_MODULE
                          " (packaged as lens-window), which is neither beside "
                          "lens nor in ";
    *why = missing + folder + LENS_WINDOW_MODULE_DIR;
    return nullptr;
}

}  // namespace

pc::Host* load_window_host(const Options& options, std::string* why) {
    const WindowModule* module = load_window_module(why);
    if (!module) {
        return nullptr;
    }
    char reason[512] = "";
    if (!module->start_window_system(reason, sizeof reason)) {
        *why = reason;
        return nullptr;
    }
    // These settings end with this call, so the module has to copy what it keeps.
    WindowSettings settings = window_settings(options);
    return module->window_host(&settings);
}

}  // namespace hosts
