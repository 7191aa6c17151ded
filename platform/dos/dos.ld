/* One 64 KiB segment, laid out like a .COM image at offset 100h: code, data,
 * .bss and stack all share CS = DS = ES = SS.
 *
 * The file starts with an MZ header, so DOS knows it as an executable and
 * gives it only the memory it uses, and loads the image exactly as a .COM
 * loader would. DOS puts the load module right behind the program segment
 * prefix, at segment PSP + 10h; initial CS and SS of -10h (FFF0h, which DOS
 * adds to that segment modulo 64 KiB) bring both back onto the PSP, so the
 * image's offset 100h is where the code was linked to run. Nothing needs
 * relocating. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Room kept between the end of .bss and the top of the stack. */
stack_size = 0x2000;

mz_header_size = 32;     /* the fixed fields, padded to two paragraphs */
mz_page = 512;
mz_paragraph = 16;
psp_size = 0x100;
/* The program segment prefix's command tail: its length byte, then the text. */
psp_command_tail = 0x80;

SECTIONS
{
    . = psp_size - mz_header_size;
    .mz_header : {
        SHORT(0x5A4D)                                            /* "MZ" */
        SHORT(__mz_file_size % mz_page)                          /* bytes in the last page, 0: all 512 */
        SHORT((__mz_file_size + mz_page - 1) / mz_page)          /* pages in the file */
        SHORT(0)                                                 /* relocations */
        SHORT(mz_header_size / mz_paragraph)                     /* header paragraphs */
        SHORT(__mz_extra_paragraphs)                             /* minimum allocation */
        SHORT(__mz_extra_paragraphs)                             /* maximum allocation: no more */
        SHORT(0xFFF0)                                            /* SS: the PSP */
        SHORT(__stack_top)                                       /* SP */
        SHORT(0)                                                 /* checksum, unused */
        SHORT(_start)                                            /* IP */
        SHORT(0xFFF0)                                            /* CS: the PSP */
        SHORT(0x1C)                                              /* the (empty) relocation table */
        SHORT(0)                                                 /* overlay number */
        LONG(0)                                                  /* padding */
    }

    . = psp_size;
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
    /* The lowest SP the start-up code accepts, and where the header puts SP. */
    __stack_floor = ALIGN(__bss_end, 16) + stack_size;
    __stack_top = __stack_floor;

    /* The start-up code runs no constructors: global objects must be
     * constant-initialised. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }

    /* Never loaded: what C++ assumes of the data assembly defines, checked
     * by script/build-dos after the link. */
    .alignment_records 0 (INFO) : { KEEP(*(.alignment_records)) }

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}

/* The load module is the image from offset 100h on; DOS adds the minimum
 * allocation behind it, rounded as DOS rounds: whole paragraphs. */
__mz_file_size = mz_header_size + (__image_end - psp_size);
__mz_load_paragraphs = (__image_end - psp_size + mz_paragraph - 1) / mz_paragraph;
__mz_extra_paragraphs = (__stack_top - psp_size + mz_paragraph - 1) / mz_paragraph - __mz_load_paragraphs;

ASSERT(SIZEOF(.mz_header) == mz_header_size, "the MZ header is not two paragraphs")
ASSERT(_start == psp_size, "the entry is not at offset 100h")
ASSERT(SIZEOF(.init_array) == 0, "a global object needs a constructor at run time")
ASSERT(__image_end <= 0xFF00, "the image no longer fits one segment")
ASSERT(__stack_floor <= 0xFF00, "code, data and stack no longer fit one segment")
