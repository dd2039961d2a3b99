/*
 * Returns the program's memory by the road taken, clearing the server and XMS roads so that a
 * second call frees neither twice.
 */
#include "dos/extender/boot/taken_memory.h"

#include "dos/extender/boot/dpmi_memory.h"
#include "dos/extender/boot/vcpi_pages.h"
#include "dos/extender/boot/xms.h"

Road road;
uint16_t xms_handle;

void boot_release_memory() {
    dpmi_release();
    if (road == Road::server) {
        vcpi_release_pages();
        road = Road::none;
    }
    if (road == Road::xms) {
        xms(XMS_DISABLE_A20, 0);
        // The driver refuses to free a block that is still locked.
        xms(XMS_UNLOCK, xms_handle);
        xms(XMS_FREE, xms_handle);
        road = Road::none;
    }
}
