// The executable's place on Windows: the module's own path, and its files beside it, where the zip
// and the installer put them.
#include <windows.h>

#include "process/files/windows_files.h"
#include "process/own_place/own_place.h"

namespace own_place {

std::string executable_folder() {
    wchar_t path[32768];
    DWORD length = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    if (length == 0 || length == sizeof path / sizeof path[0]) {
        return "";
    }
    std::string exe = files::utf8(path);
    size_t separator = exe.find_last_of("\\/");
    return separator == std::string::npos ? "" : exe.substr(0, separator + 1);
}

std::string installed_file(const char* name) {
    std::string folder = executable_folder();
    return folder.empty() ? "" : folder + name;
}

}  // namespace own_place
