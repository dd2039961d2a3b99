// What the DOS program's entry tells of the picture before the program loads it: the program says
// nothing when a picture does not load (it shows the blank screen and ends as usual), so the entry
// says which picture and why in one line on standard error, as the Linux entry does. Standard
// error waits in its buffer until the program's end, after the screen is back in text mode.
#pragma once

// `argc` and `argv` as main receives them: the picture is argv[1], else the default one.
void dos_check_picture(int argc, char** argv);
