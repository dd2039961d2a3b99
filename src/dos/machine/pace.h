// The pace of the animation: each mouse status poll that comes early waits for the start of the
// VGA's next vertical retrace, and never less than the timer's frame, so the lens moves at the 70
// frames a second of mode 13h on any machine that draws a frame within one, and as fast as it
// draws on one that does not.
// With LENS_FPS=0 in the environment nothing waits: the program runs as fast as it draws.
#pragma once

// Reads LENS_FPS; refuses, in one line, any value but 0 and 70.
void dos_pace_start();
void dos_pace_frame();
