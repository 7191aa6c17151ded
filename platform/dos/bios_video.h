#pragma once
// BIOS video services, INT 10h: one wrapper per function. AX is taken as
// clobbered throughout (several BIOSes return junk in it), and BP is kept
// by hand because the original PC BIOS loses it when scrolling.
#include <cstdint>

#include "platform/service_numbers.h"

namespace platform::dos {

struct VideoState {
    uint8_t mode;
    uint8_t columns;
    uint8_t page;
};

struct CursorPosition {
    uint8_t row;
    uint8_t column;
};

// Function 0Fh.
inline VideoState bios_get_video_mode()
{
    uint16_t ax, bx;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp" : "=a"(ax), "=b"(bx) : "a"(uint16_t{video_function::get_mode << 8}) : "cc");
    return {static_cast<uint8_t>(ax), static_cast<uint8_t>(ax >> 8), static_cast<uint8_t>(bx >> 8)};
}

// Function 00h.
inline void bios_set_video_mode(uint8_t mode)
{
    uint16_t ax = mode;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp" : "+a"(ax) : : "cc", "memory");
}

// Function 02h.
inline void bios_set_cursor_position(uint8_t page, CursorPosition position)
{
    uint16_t ax = video_function::set_cursor << 8;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax)
                 : "b"(uint16_t(page << 8)), "d"(uint16_t(position.row << 8 | position.column))
                 : "cc");
}

// Function 03h; CX comes back with the cursor shape, which we do not need.
inline CursorPosition bios_get_cursor_position(uint8_t page)
{
    uint16_t ax = video_function::get_cursor << 8, cx, dx;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax), "=c"(cx), "=d"(dx)
                 : "b"(uint16_t(page << 8))
                 : "cc");
    return {static_cast<uint8_t>(dx >> 8), static_cast<uint8_t>(dx)};
}

// Function 08h: the character and its attribute at the cursor.
inline uint16_t bios_read_character_and_attribute(uint8_t page)
{
    uint16_t ax = video_function::read_character_and_attribute << 8;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp" : "+a"(ax) : "b"(uint16_t(page << 8)) : "cc");
    return ax;
}

// Function 0Ah: the character at the cursor, keeping the attribute there;
// the cursor does not move.
inline void bios_write_character(uint8_t page, uint8_t code, uint16_t count)
{
    uint16_t ax = uint16_t(video_function::write_characters << 8 | code);
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax)
                 : "b"(uint16_t(page << 8)), "c"(count)
                 : "cc", "memory");
}

// Function 06h: scrolls the window up; 0 lines blanks all of it. The rows
// that come in are filled with blanks of this attribute.
inline void bios_scroll_up(uint8_t lines, uint8_t attribute, CursorPosition top_left, CursorPosition bottom_right)
{
    uint16_t ax = uint16_t(video_function::scroll_up << 8 | lines);
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax)
                 : "b"(uint16_t(attribute << 8)), "c"(uint16_t(top_left.row << 8 | top_left.column)),
                   "d"(uint16_t(bottom_right.row << 8 | bottom_right.column))
                 : "cc", "memory");
}

} // namespace platform::dos
