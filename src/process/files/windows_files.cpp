/*
 * Converts names between UTF-8 and UTF-16, maps Win32 error codes to errno values and moves a file
 * onto another name. Each conversion calls the system twice, first to measure and then to fill.
 * replace_file widens its names with wide and turns a failed move's code into an errno with
 * errno_of.
 */
#include "process/files/windows_files.h"

#include <errno.h>
#include <windows.h>

namespace files {

std::wstring wide(const char* text) {
    // The length -1 makes the count include the terminating NUL: "a.bmp" measures 6 and is cut
    // back to 5 below. Empty text measures 1, so 0 means failure.
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring result(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), length);
    result.resize(static_cast<size_t>(length - 1));
    return result;
}

std::string utf8(const wchar_t* text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.resize(static_cast<size_t>(length - 1));
    return result;
}

int errno_of(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        // A read-only file, or one that another program holds open without sharing it.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY:
            return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

int replace_file(const char* from, const char* to) {
    std::wstring target = wide(to);
    // Windows refuses this itself; wine replaces the file all the same.
    DWORD attributes = GetFileAttributesW(target.c_str());
    // A missing target gives INVALID_FILE_ATTRIBUTES, whose bits are all set, so it must be ruled
    // out before the read-only bit is tested.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        return EACCES;
    }
    // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails rather than becoming a copy.
    if (!MoveFileExW(wide(from).c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return errno_of(GetLastError());
    }
    return 0;
}

}  // namespace files
