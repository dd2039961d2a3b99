/*
 * Defines the shared buffers: screen aliases the machine's frame, both picture pointers start
 * null.
 */
#include "program/screen/screen.h"

#include "machine/machine.h"

static_assert(int32_t{SCREEN_BYTES} == int32_t{MACHINE_FRAME_SIZE},
              "the screen is the machine's mode-13h frame");

uint8_t* const screen = machine_frame;
uint8_t* source_picture = 0;
uint8_t* background = 0;
