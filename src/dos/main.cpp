// The DOS program's entry: the program's own, with its command line as DOS gave it, on a machine
// with a mouse driver. Only a mouse button ends the animation: without a driver the program
// would never end, or call into nothing. The tests' settings are read first, and a bad one is
// refused before the screen changes; the picture is looked at as the Linux entry does.
#include "dos/machine/frame_limit.h"
#include "dos/machine/mouse_driver.h"
#include "dos/machine/pace.h"
#include "dos/picture_check.h"
#include "dos/runtime/runtime.h"
#include "program/driver/driver.h"

int main(int argc, char** argv) {
    dos_frame_limit_start();
    dos_pace_start();
    if (!dos_mouse_driver_present()) {
        dos_refuse("lens: needs a mouse driver (interrupt 33h), whose buttons end the animation");
    }
    dos_check_picture(argc, argv);
    lens_main(argc, argv);
}
