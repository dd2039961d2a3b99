// Where the running executable lies, and the files installed with it: the one rule for lens's
// window module beside it and its picture under the install prefix. One source for each system:
// own_place_posix.cpp, own_place_windows.cpp.
//
//   std::string folder = own_place::executable_folder();    // "/usr/bin/", or empty
//   std::string shown = own_place::installed_file("a.bmp");  // "/usr/share/lens/a.bmp", or empty
#pragma once

#include <string>

namespace own_place {

// The folder of the running executable, with its final slash; empty if it cannot be told.
std::string executable_folder();

// PREFIX/share/lens/NAME for the executable at PREFIX/bin; empty where the executable is not in a
// folder named bin or its folder cannot be told. On Windows, NAME beside the executable. Whether
// the file is there is the caller's to ask.
std::string installed_file(const char* name);

}  // namespace own_place
