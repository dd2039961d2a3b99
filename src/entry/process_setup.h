// What the process entry readies of the process itself before anything else runs, one file per
// platform: process_setup_posix.cpp, process_setup_windows.cpp.
#pragma once

namespace entry {

// Makes the process's standard streams and the events that would end it safe for lens (see each
// platform's file), and may put the command line in the form the rest of lens takes, UTF-8 names
// included. True when standard output was closed at the start.
bool prepare_process(int* argc, char*** argv);

}  // namespace entry
