// The DOS program's entry: the program's own, with its command line as DOS gave it, on a machine
// with a mouse driver. Only a mouse button ends the animation: without a driver the program
// would never end, or call into nothing.
#include "dos/machine/mouse_driver.h"
#include "dos/runtime/runtime.h"
#include "program/driver/driver.h"

int main(int argc, char** argv) {
    if (!dos_mouse_driver_present()) {
        dos_refuse("lens: needs a mouse driver (interrupt 33h), whose buttons end the animation");
    }
    lens_main(argc, argv);
}
