#include "hosts/window/window_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "hosts/window/window_module.h"

namespace hosts {
namespace {

// The folder of the running executable, with its final slash; empty if it cannot be told.
std::string executable_folder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "";
    }
    std::string folder(path, static_cast<size_t>(length));
    return folder.substr(0, folder.rfind('/') + 1);
}

const WindowModule* take_table(void* module, const std::string& path, std::string* why) {
    auto entry = reinterpret_cast<WindowModuleEntry>(dlsym(module, WINDOW_MODULE_ENTRY));
    const WindowModule* table = entry ? entry() : nullptr;
    if (!table || table->interface != WINDOW_MODULE_INTERFACE) {
        *why = path + " is not the window module of this build of lens";
        return nullptr;
    }
    return table;
}

const WindowModule* load_window_module(std::string* why) {
    std::string folder = executable_folder();
    if (folder.empty()) {
        *why = "a window needs " LENS_WINDOW_MODULE ", and the folder of lens cannot be told";
        return nullptr;
    }
    const std::string places[] = {folder + LENS_WINDOW_MODULE,
                                  folder + LENS_WINDOW_MODULE_DIR "/" LENS_WINDOW_MODULE};
    for (const std::string& path : places) {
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
    WindowSettings settings = window_settings(options);
    return module->window_host(&settings);
}

}  // namespace hosts
