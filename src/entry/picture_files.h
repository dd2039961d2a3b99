// What the picture check (picture_check.h) asks of the platform, one file per platform:
// picture_files_posix.cpp, picture_files_windows.cpp. Names are the process's own text (UTF-8 on
// Windows).
#pragma once

#include <stddef.h>

#include <string>

namespace entry {

enum class FileKind { missing, folder, regular, other };

// What `path` names; `missing`, with the errno in `error`, when it cannot be looked at.
FileKind file_kind(const char* path, int* error);
// Reads up to `size` bytes from the start of the file: how many, or -1 with the errno in `error`.
long read_start(const char* path, unsigned char* bytes, size_t size, int* error);
// The picture installed with this executable, which a run without one of its own shows; empty
// where it cannot be known.
std::string installed_picture();
// What turns the photo `name` into a BMP that lens shows, in a few words.
std::string what_makes_a_bmp(const char* name);

}  // namespace entry
