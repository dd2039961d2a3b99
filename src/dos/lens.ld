/* LENS.COM: at offset 100h of the segment DOS loads the file into, the part that stays below
 * 1 MB (the loader, its checks, the real-mode side of the trips); then the image, stored right
 * after it in the file and linked to run at linear address IMAGE_ADDRESS, where paging maps the
 * memory the loader chose (extended memory where there is some). The image's zeroed memory and
 * the heap follow it there; the part below 1 MB has its buffers after the image's bytes in the
 * file.
 *
 * IMAGE_ADDRESS lies above the first 4 MB, which are mapped onto themselves. */

OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(loader_start)

IMAGE_ADDRESS = 0x400000;
PAGE_TABLE_SPAN = 0x400000; /* what one page table maps */
COM_LIMIT = 0x10000;        /* the file and this part's memory end within its 64 KiB segment */
VGA_FRAME = 0xA0000;        /* the mode-13h frame buffer */

MEMORY
{
    LOW (rwx) : ORIGIN = 0x100, LENGTH = COM_LIMIT - 0x100
    IMAGE (rwx) : ORIGIN = IMAGE_ADDRESS, LENGTH = 0xFFFFFFFF - IMAGE_ADDRESS
}

SECTIONS
{
    .low : {
        *(.loader)
        */extender/boot/*(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.* COMMON)
        *(.low)
        . = ALIGN(16);
    } > LOW
    image_stored = .;

    .image : {
        image_start = .;
        *(.text.entry)
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
        . = ALIGN(16);
    } > IMAGE AT> LOW
    /* Static constructors would need a runner; the program has none. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) } > IMAGE AT> LOW

    .bss (NOLOAD) : ALIGN(16) {
        bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(16);
        bss_end = .;
    } > IMAGE
    image_end = .;
    dos_heap_start = .;

    .lowbss (NOLOAD) : ALIGN(16) { *(.lowbss) } > LOW
    low_end = .;

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}

image_file_size = SIZEOF(.image);
machine_frame = VGA_FRAME;

ASSERT(image_stored + SIZEOF(.image) <= COM_LIMIT, "a .COM file holds at most 65,280 bytes")
ASSERT(ADDR(.lowbss) >= image_stored + SIZEOF(.image), "the buffers below 1 MB follow the file")
ASSERT(IMAGE_ADDRESS % PAGE_TABLE_SPAN == 0 && IMAGE_ADDRESS >= PAGE_TABLE_SPAN,
       "the image starts a page table of its own, above the identity-mapped 4 MB")
ASSERT(SIZEOF(.init_array) == 0, "the DOS runtime runs no static constructors")
