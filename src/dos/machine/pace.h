// The pace of the animation: each mouse status poll waits for the start of the VGA's next
// vertical retrace, so the lens moves at the 70 frames a second of mode 13h on any machine that
// draws a frame within one, and a frame is drawn while the picture is not being scanned out.
// With LENS_FPS=0 in the environment nothing waits: the program runs as fast as it draws.
#pragma once

void dos_pace_frame();
