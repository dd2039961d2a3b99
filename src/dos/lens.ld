/* LENS.COM: the loader at offset 100h of the segment DOS loads the file into, then the image,
 * stored right after it in the file and linked to run at linear address IMAGE_BASE, where the
 * loader moves it. Everything after the image's stored part is zeroed memory, then the heap up to
 * the end of what DOS gave the program.
 *
 * IMAGE_BASE is a compromise: DOS must load the program below it (the drivers and resident
 * programs in conventional memory must end about there), and the image's memory plus the heap the
 * program needs (three 64,000-byte pictures at once) must fit between it and the end of
 * conventional memory. */

OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(loader_start)

IMAGE_BASE = 0x20000;
COM_LIMIT = 0x10000;      /* the file ends within its 64 KiB segment */
VGA_FRAME = 0xA0000;      /* the mode-13h frame buffer */

SECTIONS
{
    . = 0x100;
    .loader : { *(.loader) }
    loader_end = .;

    .image IMAGE_BASE : AT(ALIGN(loader_end, 16)) {
        *(.realmode)
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
        . = ALIGN(16);
    }
    /* Static constructors would need a runner; the program has none. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }

    .bss (NOLOAD) : ALIGN(16) {
        bss_start = .;
        *(.bss.low_memory)
        *(.bss .bss.* COMMON)
        . = ALIGN(16);
        bss_end = .;
    }
    image_end = .;
    dos_heap_start = .;

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}

image_segment = ADDR(.image) >> 4;
image_load_paragraph = LOADADDR(.image) >> 4;
image_file_paragraphs = SIZEOF(.image) >> 4;
real_mode_stack_offset = real_mode_stack_top - ADDR(.image);
transfer_segment = dos_transfer_buffer >> 4;
machine_frame = VGA_FRAME;

ASSERT(image_start == ADDR(.image), "the real-mode entry opens the image")
ASSERT(LOADADDR(.image) + SIZEOF(.image) <= COM_LIMIT, "a .COM file holds at most 65,280 bytes")
ASSERT(real_mode_stack_offset <= 0xFFFE, "the real-mode stack lies in the image's first 64 KiB")
ASSERT(image_end <= VGA_FRAME, "the image must end below the frame buffer")
ASSERT(SIZEOF(.init_array) == 0, "the DOS runtime runs no static constructors")
