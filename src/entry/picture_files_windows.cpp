#include <errno.h>
#include <windows.h>

#include "entry/picture_files.h"
#include "process/files/windows_files.h"
#include "program/driver/driver.h"

namespace entry {

FileKind file_kind(const char* path, int* error) {
    DWORD attributes = GetFileAttributesW(files::wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *error = files::errno_of(GetLastError());
        return FileKind::missing;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return FileKind::folder;
    }
    return attributes & FILE_ATTRIBUTE_DEVICE ? FileKind::other : FileKind::regular;
}

// Only regular files come here: Windows' devices are `other`, left to the program.
long read_start(const char* path, FileKind, unsigned char* bytes, size_t size, int* error) {
    HANDLE file = CreateFileW(files::wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = files::errno_of(GetLastError());
        return -1;
    }
    DWORD got = 0;
    if (!ReadFile(file, bytes, static_cast<DWORD>(size), &got, nullptr)) {
        got = 0;
    }
    CloseHandle(file);
    return static_cast<long>(got);
}

// lens-prepare's decoders are not built for Windows; the page reads any photo the browser does.
std::string what_makes_a_bmp(const char*) {
    return "lens's page makes a BMP of it in the browser";
}

}  // namespace entry
