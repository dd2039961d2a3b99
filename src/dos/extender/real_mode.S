// The image's link to real mode: its entry from the loader, the switch to 32-bit protected mode
// with flat 4 GiB code and data segments, and the trip back to real mode for one software
// interrupt at a time.
//
// The image lies below 1 MiB, at the fixed address lens.ld gives it, so that its first 64 KiB are
// also one real-mode segment (image_segment): the 16-bit code below, its data and the real-mode
// stack are addressed through it, by their distance from image_start.
//
// Interrupts stay disabled in protected mode: a hardware interrupt waits at the interrupt
// controller until the next trip, which enables interrupts around the call. The program polls the
// mouse once a frame, so the trips come often enough for the timer and the mouse. The protected-
// mode interrupt table serves the processor's exceptions 0-31 alone (and the NMI among them): a
// fault ends the program with a message (dos_processor_exception) rather than resetting the
// machine.
//
// Descriptors, per the 386's manual: the two flat ones for the program, and two 16-bit ones with
// real-mode limits and the image's base, through which the switch back to real mode passes.
#include "dos/extender/real_mode.h"

        .set    CODE32, 0x08
        .set    DATA32, 0x10
        .set    CODE16, 0x18
        .set    DATA16, 0x20
        .set    EXCEPTIONS, 32

        .section .realmode, "awx"

// Entered from the loader at image_segment:0, BX = the PSP's segment, interrupts in any state.
        .code16
        .globl  image_start
image_start:
        cli
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %ss
        mov     $real_mode_stack_offset, %sp
        mov     %bx, dos_psp_segment - image_start

        // The 16-bit descriptors get the image's base, CS * 16, here: no relocation can place an
        // address into a descriptor's split base fields.
        xor     %eax, %eax
        mov     %cs, %ax
        shl     $4, %eax
        mov     %ax, gdt + CODE16 + 2 - image_start
        mov     %ax, gdt + DATA16 + 2 - image_start
        shr     $16, %eax
        mov     %al, gdt + CODE16 + 4 - image_start
        mov     %al, gdt + DATA16 + 4 - image_start

        // The x87 rounds every result to a double's 53 bits, as other machines' doubles do, rather
        // than keeping 64-bit mantissas between operations: a result then never depends on where
        // the compiler kept an intermediate value.
        fninit
        fldcw   fpu_control - image_start

        lgdtl   gdt_pointer - image_start
        mov     %cr0, %eax
        or      $1, %eax
        mov     %eax, %cr0
        ljmpl   $CODE32, $protected_mode_start

        .code32
protected_mode_start:
        mov     $DATA32, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %fs
        mov     %ax, %gs
        mov     %ax, %ss
        mov     $protected_mode_stack_top, %esp
        mov     $bss_start, %edi
        mov     $bss_end, %ecx
        sub     %edi, %ecx
        xor     %eax, %eax
        cld
        rep stosb

        // One interrupt gate per exception, to its entry: the entries lie 8 bytes apart.
        mov     $idt, %edi
        mov     $exception_entries, %eax
        mov     $EXCEPTIONS, %ecx
fill_gate:
        mov     %ax, (%edi)
        movw    $CODE32, 2(%edi)
        movw    $0x8E00, 4(%edi)        // present, ring 0, 32-bit interrupt gate
        mov     %eax, %edx
        shr     $16, %edx
        mov     %dx, 6(%edi)
        add     $8, %edi
        add     $8, %eax
        loop    fill_gate
        lidtl   idt_pointer

        call    dos_runtime_start
        push    dos_argv
        push    dos_argc
        call    main
        push    %eax
        call    exit

// void dos_real_mode_interrupt(uint8_t number): the interrupt over dos_trip_registers.
        .globl  dos_real_mode_interrupt
dos_real_mode_interrupt:
        push    %ebp
        push    %ebx
        push    %esi
        push    %edi
        mov     20(%esp), %eax
        mov     %al, trip_number
        mov     %esp, saved_esp
        ljmp    $CODE16, $(to_real_mode - image_start)

        .code16
to_real_mode:
        mov     $DATA16, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %fs
        mov     %ax, %gs
        mov     %ax, %ss
        lidtl   real_mode_idt_pointer - image_start
        mov     %cr0, %eax
        and     $0xFFFFFFFE, %eax
        mov     %eax, %cr0
        ljmp    $image_segment, $(in_real_mode - image_start)

in_real_mode:
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %ss
        mov     $real_mode_stack_offset, %sp
        xor     %ax, %ax
        mov     %ax, %fs
        mov     %ax, %gs
        mov     %ax, %es
        movzbw  trip_number - image_start, %bx
        shl     $2, %bx
        mov     %es:(%bx), %eax
        mov     %eax, vector - image_start

        mov     dos_trip_registers + 4 - image_start, %ebx
        mov     dos_trip_registers + 8 - image_start, %ecx
        mov     dos_trip_registers + 12 - image_start, %edx
        mov     dos_trip_registers + 16 - image_start, %esi
        mov     dos_trip_registers + 20 - image_start, %edi
        mov     $transfer_segment, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %cs:dos_trip_registers - image_start, %eax

        // As the INT instruction does: flags pushed, interrupts off on entry to the handler.
        sti
        pushf
        cli
        lcallw  *%cs:vector - image_start
        pushf
        cli

        mov     %eax, %cs:dos_trip_registers - image_start
        mov     %ebx, %cs:dos_trip_registers + 4 - image_start
        mov     %ecx, %cs:dos_trip_registers + 8 - image_start
        mov     %edx, %cs:dos_trip_registers + 12 - image_start
        mov     %esi, %cs:dos_trip_registers + 16 - image_start
        mov     %edi, %cs:dos_trip_registers + 20 - image_start
        pop     %ax
        mov     %ax, %cs:dos_trip_registers + 28 - image_start
        and     $1, %eax
        mov     %eax, %cs:dos_trip_registers + 24 - image_start

        mov     %cs, %ax
        mov     %ax, %ds
        lgdtl   gdt_pointer - image_start
        mov     %cr0, %eax
        or      $1, %eax
        mov     %eax, %cr0
        ljmpl   $CODE32, $back_in_protected_mode

        .code32
back_in_protected_mode:
        mov     $DATA32, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %fs
        mov     %ax, %gs
        mov     %ax, %ss
        mov     saved_esp, %esp
        lidtl   idt_pointer
        cld                             // as compiled code expects, whatever the handler left
        pop     %edi
        pop     %esi
        pop     %ebx
        pop     %ebp
        ret

// The exceptions' entries, 8 bytes apart, each pushing its number. Some exceptions push an error
// code first; the number is on top either way, and nothing returns.
        .balign 8
exception_entries:
        .set    number, 0
        .rept   EXCEPTIONS
        .balign 8
        push    $number
        jmp     exception
        .set    number, number + 1
        .endr
exception:
        pop     %eax
        mov     $DATA32, %bx
        mov     %bx, %ds
        mov     %bx, %es
        mov     %bx, %ss
        mov     $protected_mode_stack_top, %esp
        push    %eax
        call    dos_processor_exception

        .balign 8
gdt:
        .quad   0
        .quad   0x00CF9A000000FFFF      // CODE32: base 0, limit 4 GiB, 32-bit
        .quad   0x00CF92000000FFFF      // DATA32: base 0, limit 4 GiB
        .quad   0x00009A000000FFFF      // CODE16: limit 64 KiB, base set at the entry
        .quad   0x000092000000FFFF      // DATA16: limit 64 KiB, base set at the entry
gdt_end:
gdt_pointer:
        .word   gdt_end - gdt - 1
        .long   gdt
idt_pointer:
        .word   EXCEPTIONS * 8 - 1
        .long   idt
// The real-mode interrupt vectors at address 0.
real_mode_idt_pointer:
        .word   0x3FF
        .long   0
// Round to nearest, double precision, every exception masked.
fpu_control:
        .word   0x027F

        .balign 4
        .globl  dos_trip_registers
dos_trip_registers:
        .skip   32
saved_esp:
        .long   0
vector:
        .long   0
        .globl  dos_psp_segment
dos_psp_segment:
        .word   0
trip_number:
        .byte   0

// Placed first in the image's zeroed memory, within its real-mode segment (lens.ld checks).
        .section .bss.low_memory, "aw", @nobits
        .balign 16
        .globl  dos_transfer_buffer
dos_transfer_buffer:
        .skip   DOS_TRANSFER_BYTES
real_mode_stack:
        .skip   4096
        .globl  real_mode_stack_top
real_mode_stack_top:

        .section .bss
        .balign 8
idt:
        .skip   EXCEPTIONS * 8
        .balign 16
protected_mode_stack:
        .skip   16384
protected_mode_stack_top:

        .section .note.GNU-stack, "", @progbits
