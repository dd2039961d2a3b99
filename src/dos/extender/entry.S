// The image's side of the extender: its entry from the loader, the 32-bit half of the trip to
// real mode (trip.S holds the other), and the processor's exceptions. The image runs in 32-bit
// protected mode with paging and flat 4 GiB segments, at the address lens.ld links it for; as a
// DPMI client (dpmi_client.cpp) with the host's flat selectors, its trips through the host.
//
// The protected-mode interrupt table serves the processor's exceptions 0-31 alone (and the NMI
// among them): a fault ends the program with a message (dos_processor_exception) rather than
// resetting the machine.
#include "dos/extender/real_mode.h"
#include "dos/extender/selectors.h"

        .set    EXCEPTIONS, 32

        .section .text.entry, "ax"
        .code32

        .macro flat_data_segments
        mov     %cs:data_selector, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %fs
        mov     %ax, %gs
        mov     %ax, %ss
        .endm

// Entered from the loader by a far jump, EBX = the linear address of its DosHandover record.
        .globl  image_entry
image_entry:
        mov     %cs:HANDOVER_DPMI_DATA(%ebx), %ax
        test    %ax, %ax
        jnz     1f
        mov     $DATA32, %ax
1:      mov     %ax, %ds
        mov     %ax, data_selector
        flat_data_segments
        mov     $protected_mode_stack_top, %esp
        mov     $bss_start, %edi
        mov     $bss_end, %ecx
        sub     %edi, %ecx
        xor     %eax, %eax
        cld
        rep stosb
        mov     %ebx, dos_handover_record

        // A DPMI host keeps the interrupt table and the processor's exceptions.
        cmpw    $0, HANDOVER_DPMI_DATA(%ebx)
        jne     start_runtime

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
        mov     HANDOVER_IDT_POINTER(%ebx), %edi
        mov     idt_pointer, %eax
        mov     %eax, (%edi)
        mov     idt_pointer + 4, %ax
        mov     %ax, 4(%edi)

start_runtime:
        push    %ebx
        call    dos_runtime_start
        add     $4, %esp
        push    dos_argv
        push    dos_argc
        call    main
        push    %eax
        call    exit

// void dos_real_mode_interrupt(uint8_t number): the interrupt over *dos_trip_registers.
        .globl  dos_real_mode_interrupt
dos_real_mode_interrupt:
        mov     dos_handover_record, %eax
        cmpw    $0, HANDOVER_DPMI_DATA(%eax)
        jne     dos_dpmi_interrupt
        push    %ebp
        push    %ebx
        push    %esi
        push    %edi
        mov     20(%esp), %ecx
        mov     %esp, saved_esp
        ljmp    $CODE16, $to_real_mode

        .globl  back_in_protected_mode
back_in_protected_mode:
        flat_data_segments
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
        mov     %cs:data_selector, %bx
        mov     %bx, %ds
        mov     %bx, %es
        mov     %bx, %ss
        mov     $protected_mode_stack_top, %esp
        push    %eax
        call    dos_processor_exception

        .section .data
// The flat data selector: the extender's own, or the one a DPMI host gave.
data_selector:
        .word   DATA32

        .section .rodata
idt_pointer:
        .word   EXCEPTIONS * 8 - 1
        .long   idt

        .section .bss
        .globl  dos_handover_record
dos_handover_record:
        .long   0
        .balign 8
idt:
        .skip   EXCEPTIONS * 8
saved_esp:
        .long   0
        .balign 16
protected_mode_stack:
        .skip   16384
protected_mode_stack_top:

        .section .note.GNU-stack, "", @progbits
