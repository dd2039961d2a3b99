// What the process entry tells of the picture before the program loads it. The program itself says
// nothing when a picture does not load (it shows the blank screen and ends as usual), so the entry
// says it, in one line on standard error, and leaves the program's own output as it is.
#pragma once

#include <string>
#include <vector>

namespace entry {

// `program_args` is the program's command line: argv[0], the names that follow the host options,
// and a null at the end. Where it names no picture and the current folder has no default.bmp, the
// picture installed with this executable (PREFIX/share/lens/default.bmp, beside PREFIX/bin/lens)
// is named in its place, where there is one, and said so. Then, where the picture to be loaded
// cannot be opened or does not start as a BMP, says which and why; for a PNG, JPEG or GIF, with
// what makes a BMP of it (lens-prepare; on Windows, the page).
void check_picture(std::vector<char*>* program_args);

// The picture that a run with `program_args` shows, by the rules above, without a word.
std::string picture_to_show(const std::vector<char*>& program_args);

}  // namespace entry
