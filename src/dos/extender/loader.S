// The start of LENS.COM. DOS loads the file at offset 100h of a segment of its own choosing, with
// every segment register set to it, and gives the program all free conventional memory. This part
// stays there: it checks for a 386 (boot.cpp, compiled as 16-bit 386 code, does the rest of the
// checks and chooses the memory), switches to protected mode, has the memory mapped by paging and
// the image copied into it, and enters the image at its own address. Under a DPMI host it enters
// the host as a client instead, and the host gives the memory at that address.
//
// A processor older than the 386 is refused here, in one line on standard error with exit
// status 1.
#include "dos/extender/selectors.h"

        .code16
        .section .loader, "ax"

        .globl loader_start
loader_start:
        mov     $loader_stack_top, %sp

        // An 8086 keeps bits 12-15 of the flags set; a 286 in real mode keeps them clear.
        pushf
        pop     %cx
        mov     %cx, %ax
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      not_a_386
        mov     %cx, %ax
        or      $0x7000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        push    %cx
        popf
        test    $0x7000, %ax
        jz      not_a_386

        movl    $loader_stack_top, %esp
        call    set_segment_bases
        calll   boot_check_machine
        cmpb    $0, dpmi_road
        jne     dpmi_mapping

        cli
        cmpb    $0, vcpi_road
        jne     switch_up

        lgdtl   gdt_pointer
        mov     %cr0, %eax
        or      $CR0_PE, %eax
        mov     %eax, %cr0
        ljmp    $CODE16, $mapping

mapping:
        mov     $DATA16, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %ss
        mov     $DATA32, %ax
        mov     %ax, %fs
        mov     %ax, %gs
        calll   boot_map_memory
        mov     page_directory, %eax
        mov     %eax, %cr3
        mov     %cr0, %eax
        or      $CR0_PG, %eax
        mov     %eax, %cr0
        jmp     enter_image

// The first VCPI switch arrives here, in CODE16 with paging on; the later ones go back to the
// image.
        .globl  vcpi_mapping
vcpi_mapping:
        mov     $DATA16, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %ss
        movl    $loader_stack_top, %esp
        mov     $DATA32, %ax
        mov     %ax, %fs
        mov     %ax, %gs
        calll   boot_map_memory
        movl    $back_in_protected_mode, vcpi_switch + 16
        movw    $CODE32, vcpi_switch + 20

        jmp     enter_image

// As a DPMI client, in 16-bit protected mode over this part's segment: the host's memory is
// already mapped at the image's address.
dpmi_mapping:
        mov     dpmi_flat_data, %ax
        mov     %ax, %fs
        calll   boot_map_memory

enter_image:
        // The x87 rounds every result to a double's 53 bits, as other machines' doubles do, rather
        // than keeping 64-bit mantissas between operations: a result then never depends on where
        // the compiler kept an intermediate value.
        fninit
        fldcw   fpu_control

        mov     low_linear, %ebx
        add     $dos_handover, %ebx
        cmpb    $0, dpmi_road
        jne     1f
        ljmpl   $CODE32, $image_entry
1:      ljmpl   *dpmi_image_entry

not_a_386:
        mov     $message_386, %dx
        mov     $(message_386_end - message_386), %cx
        mov     $0x40, %ah
        mov     $2, %bx
        int     $0x21
        mov     $0x4C01, %ax
        int     $0x21

message_386:
        .ascii  "lens: needs a 386 or later processor\r\n"
message_386_end:

        .balign 2
dpmi_image_entry:
        .long   image_entry
        .globl  dpmi_image_code
dpmi_image_code:
        .word   0

// Round to nearest, double precision, every exception masked.
fpu_control:
        .word   0x027F

        .balign 4
        .skip   1024
loader_stack_top:

        .section .note.GNU-stack, "", @progbits
