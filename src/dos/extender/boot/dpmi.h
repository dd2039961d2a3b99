// DPMI, the interface through which a DPMI host (HDPMI32, CWSDPMI, a Windows DOS box, OS/2,
// dosemu) runs a program in protected mode as its client: interrupt 2Fh AX = 1687h finds the host
// and its entry, a far call to the entry (AX = 1: a 32-bit client) returns in 16-bit protected
// mode with CS, DS and SS selectors over the program's own segments and ES over its PSP; from there
// interrupt 31h serves descriptors, memory and the real-mode calls.
//
// On this road the image runs as the host's client: the memory at the image's own address
// (function 0504h, of DPMI 1.0), flat 4 GiB descriptors with base 0, so that the image's addresses,
// the first megabyte (the frame, the BIOS's data, this part of the file) and the heap are all at
// their linear addresses as on the other roads.
#pragma once

#include <stdint.h>

extern "C" {
// For the loader: whether the program runs as a DPMI client, the flat data selector, and the flat
// code selector of the far pointer through which it enters the image.
extern uint8_t dpmi_road;
extern uint16_t dpmi_flat_data;
extern uint16_t dpmi_image_code;
// trip.S: the way out of the image on this road, 16-bit code in this part (the host's selector
// for its segment): the memory goes back and DOS ends the program from protected mode.
extern uint8_t dpmi_exit[];
extern uint16_t low_data_selector;
}

// Whether a DPMI host answers; where one does, the program runs as its client.
bool dpmi_present();
// In real mode: refuses a host that takes only 16-bit clients, gives DOS back the conventional
// memory above this part, gives the host the private data it asks for and enters it. In 16-bit
// protected mode from then on: takes the host's memory at the image's address (`need` bytes at
// least, the largest block the host has free), makes the flat descriptors and copies the image.
// Fills the handover's DPMI fields; the heap ends at the returned linear address.
uint32_t dpmi_enter(uint32_t need);
