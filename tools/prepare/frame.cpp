// lens-prepare runs the lens with no machine under it: the frame the lens draws into is memory of
// the tool's own.
#include "machine/machine.h"

uint8_t machine_frame[MACHINE_FRAME_SIZE];
