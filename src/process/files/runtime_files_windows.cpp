// The C runtime's file calls as the rest of lens expects them, for every caller in the process
// (the program's own code included, unchanged): the linker sends fopen, rename and remove here
// (`--wrap`, see CMakeLists.txt). msvcrt takes names in the ANSI code page, ignores the "x" of
// "wbx" and fails a rename onto a file that exists; here names are UTF-8, "x" creates only a new
// file, and a rename replaces its target in one step.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "process/files/windows_files.h"

namespace {

void set_errno_from_last_error() {
    errno = files::errno_of(GetLastError());
}

// "w", "wb", "w+b" and the like with an "x" in them: the file is made, never opened if it is there.
FILE* open_new_file(const std::wstring& name, const char* mode) {
    bool update = strchr(mode, '+') != nullptr;
    DWORD access = GENERIC_WRITE | (update ? GENERIC_READ : 0);
    // FILE_SHARE_DELETE lets a stop signal's handler remove a temporary that is still open.
    HANDLE file = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return nullptr;
    }
    int flags = (update ? _O_RDWR : _O_WRONLY) | (strchr(mode, 't') ? _O_TEXT : _O_BINARY);
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
    if (descriptor < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::string rest;
    for (const char* c = mode; *c; ++c) {
        if (*c != 'x') {
            rest += *c;
        }
    }
    FILE* stream = _fdopen(descriptor, rest.c_str());
    if (!stream) {
        _close(descriptor);
    }
    return stream;
}

}  // namespace

extern "C" {

FILE* __wrap_fopen(const char* name, const char* mode) {
    std::wstring wide_name = files::wide(name);
    if (strchr(mode, 'x')) {
        return open_new_file(wide_name, mode);
    }
    return _wfopen(wide_name.c_str(), files::wide(mode).c_str());
}

int __wrap_rename(const char* from, const char* to) {
    int error = files::replace_file(from, to);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

int __wrap_remove(const char* name) {
    return _wremove(files::wide(name).c_str());
}

}  // extern "C"
