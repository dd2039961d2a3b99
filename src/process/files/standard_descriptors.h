// The three standard descriptors, for a process that may be started without some of them.
#pragma once

namespace files {

// A standard descriptor the process was started without would go to the next file opened, and
// what is printed to that stream would go into that file: /dev/null takes its place. True when
// standard output was one of them.
bool fill_closed_standard_descriptors();

}  // namespace files
