// Whether a mouse driver is there to end the animation.
#pragma once

// Whether a mouse driver answers interrupt 33h: its vector is set and its reset reports it.
bool dos_mouse_driver_present();
