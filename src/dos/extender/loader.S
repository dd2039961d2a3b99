// The start of LENS.COM. DOS loads the file at offset 100h of a segment of its own choosing, with
// every segment register set to it, and gives the program all free conventional memory. The rest
// of the file, the image, is linked to run at a fixed linear address (lens.ld): this part checks
// the machine, moves the image there and enters it in real mode.
//
// Refusals, one line on standard error and exit status 1:
//   - a processor older than the 386 (the image is 32-bit code);
//   - virtual-8086 mode, in which a memory manager runs DOS and the CPU refuses a switch to
//     protected mode;
//   - no FPU (the lens tables are computed with it);
//   - DOS loaded the program above the image's place, or the memory it gave ends below the
//     image's end.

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

        // Protection enabled while DOS runs: DOS runs as a virtual-8086 task.
        smsw    %ax
        test    $1, %al
        jnz     in_virtual_8086_mode

        // Without an FPU the status word is not stored and keeps its marker.
        fninit
        movw    $0x5A5A, fpu_status
        fnstsw  fpu_status
        cmpb    $0, fpu_status
        jne     no_fpu

        // This part, with its stack, lies below the image's place; the image ends below the top
        // of the program's memory, whose segment DOS leaves at offset 2 of the PSP.
        xor     %ebx, %ebx
        mov     %cs, %bx
        shl     $4, %ebx
        mov     $loader_end, %eax
        add     %ebx, %eax
        cmp     $image_start, %eax
        ja      too_little_memory
        movzwl  2, %eax
        shl     $4, %eax
        cmp     $image_end, %eax
        jb      too_little_memory

        // Paragraph by paragraph from the last: the image moves up, possibly onto itself.
        mov     %cs, %ax
        add     $image_load_paragraph, %ax
        mov     $image_segment, %dx
        mov     $image_file_paragraphs, %cx
        cld
move_paragraph:
        dec     %cx
        mov     %ax, %bx
        add     %cx, %bx
        mov     %bx, %ds
        mov     %dx, %bx
        add     %cx, %bx
        mov     %bx, %es
        xor     %si, %si
        xor     %di, %di
        movsl
        movsl
        movsl
        movsl
        test    %cx, %cx
        jnz     move_paragraph

        // The image's real-mode entry, told where the PSP is.
        mov     %cs, %bx
        ljmp    $image_segment, $0

        .macro refuse message
        mov     $\message, %dx
        mov     $(\message\()_end - \message), %cx
        jmp     refuse_with
        .endm

not_a_386:
        refuse  message_386
in_virtual_8086_mode:
        refuse  message_virtual_8086
no_fpu:
        refuse  message_fpu
too_little_memory:
        refuse  message_memory

// DS:DX the message, CX its length; DS is still the PSP's segment.
refuse_with:
        mov     $0x40, %ah
        mov     $2, %bx
        int     $0x21
        mov     $0x4C01, %ax
        int     $0x21

message_386:
        .ascii  "lens: needs a 386 or later processor\r\n"
message_386_end:
message_virtual_8086:
        .ascii  "lens: the processor runs DOS in virtual-8086 mode; start DOS without a memory manager\r\n"
message_virtual_8086_end:
message_fpu:
        .ascii  "lens: needs a floating-point unit (a 387, or a 486DX or later)\r\n"
message_fpu_end:
message_memory:
        .ascii  "lens: not enough free conventional memory\r\n"
message_memory_end:

fpu_status:
        .word   0
        .balign 2
        .skip   256
loader_stack_top:

        .section .note.GNU-stack, "", @progbits
