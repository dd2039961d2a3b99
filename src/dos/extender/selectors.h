// The descriptors of the extender's GDT (trip.S), as the loader, the trips and the image's entry
// load them, and the control-register bits they switch.
#pragma once

#define CODE32 0x08      // flat 4 GiB, 32-bit
#define DATA32 0x10      // flat 4 GiB
#define CODE16 0x18      // 64 KiB from the loader's segment, 16-bit
#define DATA16 0x20      // 64 KiB from the loader's segment
#define VCPI_CODE 0x28   // three of a VCPI server's, the first its code
#define TASK_STATE 0x40  // the task state segment a VCPI switch loads
#define TASK_BUSY 0x02   // in the task state descriptor's type, set by the switch

#define CR0_PE 0x00000001
#define CR0_PG 0x80000000
