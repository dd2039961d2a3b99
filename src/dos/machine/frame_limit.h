// The tests' frame limit: with LENS_FRAMES=N in the environment the mouse driver's status report
// shows the left button down from the N-th poll on, as a user's press after N frames would.
#pragma once

#include "machine/machine.h"

// Reads LENS_FRAMES; refuses, in one line, a value that is not a whole number of at least 1.
void dos_frame_limit_start();
// Counts one status poll and marks the left button in `status` once the limit is reached.
void dos_frame_limit_count(cpu_regs* status);
