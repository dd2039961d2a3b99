// The program driver: the main sequence, the loading of the picture into the screen's buffers
// (program/screen/screen.h), and the screenshot.
#pragma once

#include "program/screen/screen.h"

// The picture's 256 colours, 8 bits a component, which the loading reads and sends to the DAC and
// the screenshot writes; all zero until a picture is read.
extern uint8_t palette[PALETTE_BYTES];

// The picture shown when none is named, in the current folder.
constexpr const char* DEFAULT_PICTURE = "default.bmp";

// The screenshot's temporary file, for a process entry whose handler of a signal that ends the
// process removes it first: while `screenshot_temporary_held` is 1, `screenshot_temporary` names
// the file this run has created and not yet renamed.
extern char screenshot_temporary[];
extern volatile int screenshot_temporary_held;

// Reads the picture, sends its colours to the DAC and shows it. 1 on success, 0 otherwise; the
// buffers may be allocated either way.
int load_picture(const char* name);
// Writes what the screen shows to "screen.bmp", with `palette` as its colours. 0, with the reason
// as an errno value in `error`, when that file could not be written, also when no record could be
// allocated for the screen, in which case an earlier one is left as it was; 1 otherwise.
int save_screen(int* error);

// The program's entry, given its own command line (the picture name as the first argument). It
// runs the whole sequence and ends the process with status 0, or with one line on standard error
// and status 1 when "screen.bmp" could not be written ("cannot write screen.bmp: " and the
// system's reason). Each build's process entry calls it once its machine is ready.
[[noreturn]] void lens_main(int argc, char** argv);
