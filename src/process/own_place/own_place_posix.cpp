// The executable's place on Linux: the kernel's link to it in /proc.
#include <limits.h>
#include <unistd.h>

#include "process/own_place/own_place.h"

namespace own_place {

std::string executable_folder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "";
    }
    // readlink writes no terminating NUL, so the returned length bounds the string.
    std::string folder(path, static_cast<size_t>(length));
    return folder.substr(0, folder.rfind('/') + 1);
}

std::string installed_file(const char* name) {
    const std::string bin = "/bin/";
    std::string folder = executable_folder();
    // The size test comes first so that the subtraction cannot wrap when the folder is empty.
    if (folder.size() < bin.size() || folder.compare(folder.size() - bin.size(), bin.size(), bin)) {
        return "";
    }
    // "/usr/bin/" loses its last five characters, which leaves "/usr" to build on.
    return folder.substr(0, folder.size() - bin.size()) + "/share/lens/" + name;
}

}  // namespace own_place
