/* One 64 KiB segment, loaded by DOS at offset 100h like a .COM image:
 * code, data, .bss and stack all share CS = DS = ES = SS. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Room kept between the end of .bss and the lowest SP the program accepts. */
stack_size = 0x2000;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    __image_end = .;

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*) *(COMMON)
        __bss_end = .;
    }
    __stack_floor = ALIGN(__bss_end, 16) + stack_size;

    /* The start-up code runs no constructors: global objects must be
     * constant-initialised. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}

ASSERT(SIZEOF(.init_array) == 0, "a global object needs a constructor at run time")
ASSERT(__image_end <= 0xFF00, "the image no longer fits one segment")
ASSERT(__stack_floor <= 0xFF00, "code, data and stack no longer fit one segment")
