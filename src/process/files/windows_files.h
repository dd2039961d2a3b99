// Files on Windows, for the output helper and the C runtime's calls alike: names between the
// process's own text, which is UTF-8 everywhere in lens, and Windows' wide-character calls, which
// take UTF-16 and report GetLastError's codes; and the one way a finished file takes its name.
//
//   std::wstring name = files::wide(utf8_name);       // for CreateFileW, _wfopen
//   std::string shown = files::utf8(module_path);      // for printing and for the program
//   errno = files::errno_of(GetLastError());
//   int error = files::replace_file(temporary, "screen.bmp");
#pragma once

#include <string>

namespace files {

// UTF-16 of `text`; a byte that is not part of valid UTF-8 becomes U+FFFD.
std::wstring wide(const char* text);
// UTF-8 of `text`; a lone surrogate becomes U+FFFD.
std::string utf8(const wchar_t* text);
// The errno for a Win32 error code, as the C runtime would have set it; EIO for the rest.
int errno_of(unsigned long error);
// Renames `from` onto `to`, replacing a file there in one step: 0, or the errno of the failure. A
// read-only `to` is refused (EACCES), as Windows refuses to change or remove such a file.
int replace_file(const char* from, const char* to);

}  // namespace files
