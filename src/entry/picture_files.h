// What the picture check (picture_check.h) asks of the platform, one file per platform:
// picture_files_posix.cpp, picture_files_windows.cpp. Names are the process's own text (UTF-8 on
// Windows).
#pragma once

#include <stddef.h>

#include <string>

namespace entry {

// A device is a character device (/dev/zero, a terminal); `other` a pipe, a socket and the like.
enum class FileKind { missing, folder, regular, device, other };

// What read_start gives for a device whose bytes are the program's to read (a terminal) or that
// has none to give yet.
constexpr long LEFT_UNREAD = -2;

// What `path` names; `missing`, with the errno in `error`, when it cannot be looked at.
FileKind file_kind(const char* path, int* error);
// Reads up to `size` bytes from the start of `path`, a regular file or a device of that `kind`,
// without waiting: how many (0 where a file cannot be read), LEFT_UNREAD, or -1 with the errno in
// `error` where it cannot be opened.
long read_start(const char* path, FileKind kind, unsigned char* bytes, size_t size, int* error);
// What turns the photo `name` into a BMP that lens shows, in a few words.
std::string what_makes_a_bmp(const char* name);

}  // namespace entry
