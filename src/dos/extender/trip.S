// The real-mode side of the trips from the image: the 16-bit code that leaves protected mode,
// raises one software interrupt with the register record and comes back; the GDT; and the
// transfer buffer and stack that real mode reaches. All of it stays below 1 MB with the loader,
// in the segment DOS loaded the file into, at the same linear addresses with paging on and off.
// Without VCPI the switches are the extender's own; under VCPI they go through the server: down
// by a far call to its entry, up by interrupt 67h.
//
// Interrupts stay disabled in protected mode: a hardware interrupt waits at the interrupt
// controller until the next trip, which enables interrupts around the call. The program polls the
// mouse once a frame, so the trips come often enough for the timer and the mouse.
//
// Descriptors, per the 386's manual: the two flat ones for the image, two 16-bit ones with
// real-mode limits and this part's base, through which the switch back to real mode passes, the
// three a VCPI server fills in, and the task state that its switch up loads.
#include "dos/extender/real_mode.h"
#include "dos/extender/selectors.h"

        .set    DOS_SERVICES, 0x21
        .set    DOS_EXIT, 0x4C
        .set    EMM, 0x67
        .set    VCPI_SWITCH, 0xDE0C

        .code16
        .section .low, "awx"

// Called from the loader in real mode: the 16-bit descriptors and the GDT's address get this
// part's base, CS * 16. No relocation can place an address into a descriptor's split base fields.
        .globl  set_segment_bases
set_segment_bases:
        mov     %cs, low_segment
        xor     %eax, %eax
        mov     %cs, %ax
        shl     $4, %eax
        mov     %eax, low_linear
        add     %eax, gdt_pointer + 2
        mov     %ax, gdt + CODE16 + 2
        mov     %ax, gdt + DATA16 + 2
        shr     $16, %eax
        mov     %al, gdt + CODE16 + 4
        mov     %al, gdt + DATA16 + 4
        mov     low_linear, %eax
        add     $task_state, %eax
        mov     %ax, gdt + TASK_STATE + 2
        shr     $16, %eax
        mov     %al, gdt + TASK_STATE + 4
        mov     %ah, gdt + TASK_STATE + 7
        ret

// Entered from the image by a far jump to CODE16, with CL = the interrupt's number.
        .globl  to_real_mode
to_real_mode:
        mov     $DATA16, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %fs
        mov     %ax, %gs
        mov     %ax, %ss
        movl    $real_mode_stack_top, %esp
        mov     %cl, trip_number
        cmpb    $0, vcpi_road
        jne     to_virtual_8086_mode
        lidtl   real_mode_idt_pointer
        pushw   low_segment
        pushw   $in_real_mode
        mov     %cr0, %eax
        and     $~(CR0_PG | CR0_PE), %eax
        mov     %eax, %cr0
        lret

in_real_mode:
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %ss
        mov     %ax, %es
        xor     %ax, %ax
        mov     %ax, %fs
        mov     %ax, %gs
        movzbw  trip_number, %bx
        shl     $2, %bx
        mov     %fs:(%bx), %eax
        mov     %eax, vector

        // DOS's end: the memory taken from a driver goes back first.
        cmpb    $DOS_SERVICES, trip_number
        jne     1f
        cmpb    $DOS_EXIT, trip_registers + 1
        jne     1f
        calll   boot_release_memory
1:
        mov     trip_registers + 4, %ebx
        mov     trip_registers + 8, %ecx
        mov     trip_registers + 12, %edx
        mov     trip_registers + 16, %esi
        mov     trip_registers + 20, %edi
        mov     transfer_segment, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %cs:trip_registers, %eax

        // As the INT instruction does: flags pushed, interrupts off on entry to the handler.
        sti
        pushf
        cli
        lcallw  *%cs:vector
        pushf
        cli

        mov     %eax, %cs:trip_registers
        mov     %ebx, %cs:trip_registers + 4
        mov     %ecx, %cs:trip_registers + 8
        mov     %edx, %cs:trip_registers + 12
        mov     %esi, %cs:trip_registers + 16
        mov     %edi, %cs:trip_registers + 20
        pop     %ax
        mov     %ax, %cs:trip_registers + 28
        and     $1, %eax
        mov     %eax, %cs:trip_registers + 24

        mov     %cs, %ax
        mov     %ax, %ds
        cmpb    $0, vcpi_road
        jne     switch_up
        lgdtl   gdt_pointer
        mov     %cr0, %eax
        or      $(CR0_PG | CR0_PE), %eax
        mov     %eax, %cr0
        ljmpl   $CODE32, $back_in_protected_mode

// Under VCPI: the server's far entry with AX = DE0Ch takes a stack, flat and 32-bit, of the
// virtual-8086 registers to go on with (above the far call's own return address): EIP, CS,
// EFLAGS, ESP, SS, ES, DS, FS, GS.
to_virtual_8086_mode:
        movzwl  low_segment, %edx
        mov     $DATA32, %ax
        mov     %ax, %ss
        mov     low_linear, %esp
        add     $real_mode_stack_top, %esp
        pushl   %edx                    // GS
        pushl   %edx                    // FS
        pushl   %edx                    // DS
        pushl   %edx                    // ES
        pushl   %edx                    // SS
        pushl   $real_mode_stack_top    // ESP
        pushl   $0x00000002             // EFLAGS, interrupts off
        pushl   %edx                    // CS
        pushl   $in_real_mode           // EIP
        // The server reads its own data through DS, which must map the whole linear space.
        mov     %ax, %ds
        mov     $VCPI_SWITCH, %eax
        lcalll  *%cs:vcpi_entry

// Back from virtual-8086 mode: interrupt 67h AX = DE0Ch, ESI the switch record's address. The
// switch marks the task state busy, which the next one would refuse: the mark goes first.
        .globl  switch_up
switch_up:
        andb    $~TASK_BUSY, gdt + TASK_STATE + 5
        mov     vcpi_switch_address, %esi
        mov     $VCPI_SWITCH, %ax
        int     $EMM

// As a DPMI client, from the image by a far jump to the host's selector for this segment, AL the
// exit status: the host's memory goes back while this part still runs, and DOS ends the program
// from protected mode, where the host passes the call on.
        .globl  dpmi_exit
dpmi_exit:
        mov     %cs:low_data_selector, %dx
        mov     %dx, %ds
        mov     %dx, %es
        mov     %dx, %ss
        movl    $real_mode_stack_top, %esp
        xor     %dx, %dx
        mov     %dx, %fs
        mov     %dx, %gs
        push    %ax
        calll   boot_release_memory
        pop     %ax
        mov     $DOS_EXIT, %ah
        int     $DOS_SERVICES

        .balign 8
gdt:
        .quad   0
        .quad   0x00CF9A000000FFFF      // CODE32: base 0, limit 4 GiB, 32-bit
        .quad   0x00CF92000000FFFF      // DATA32: base 0, limit 4 GiB
        .quad   0x00009A000000FFFF      // CODE16: limit 64 KiB, base set at the start
        .quad   0x000092000000FFFF      // DATA16: limit 64 KiB, base set at the start
        .globl  vcpi_descriptors
vcpi_descriptors:
        .quad   0, 0, 0                 // VCPI_CODE and the two after it: the server's
        .quad   0x0000890000000067      // TASK_STATE: 104 bytes, base set at the start
gdt_end:
        .globl  gdt_pointer
gdt_pointer:
        .word   gdt_end - gdt - 1
        .long   gdt                     // plus the base, at the start
// The real-mode interrupt vectors at address 0.
real_mode_idt_pointer:
        .word   0x3FF
        .long   0
        .globl  low_idt_pointer
low_idt_pointer:
        .word   0
        .long   0

        .balign 4
        .globl  vcpi_switch, vcpi_entry, vcpi_switch_address
vcpi_switch:
        .skip   24
vcpi_entry:
        .long   0
        .word   VCPI_CODE
vcpi_switch_address:
        .long   0
        .globl  vcpi_road
vcpi_road:
        .byte   0

        .balign 4
        .globl  low_linear, page_directory
low_linear:
        .long   0
page_directory:
        .long   0
vector:
        .long   0
        .globl  low_data_selector
low_data_selector:
        .word   0
        .globl  transfer_segment
transfer_segment:
        .word   0
low_segment:
        .word   0
trip_number:
        .byte   0

// After the image's bytes in the file (lens.ld): memory DOS gave, not stored in the file.
        .section .lowbss, "aw", @nobits
        .balign 16
        .globl  transfer_buffer, trip_registers, page_space
transfer_buffer:
        .skip   DOS_TRANSFER_BYTES
trip_registers:
        .skip   32
        .balign 16
real_mode_stack:
        .skip   2048
real_mode_stack_top:
page_space:
        .skip   3 * 4096
task_state:
        .skip   104

        .section .note.GNU-stack, "", @progbits
