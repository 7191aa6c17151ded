#pragma once
// BIOS keyboard services, INT 16h: one wrapper per function. The function
// number is passed in, because 00h/01h and 10h/11h differ only in it.
#include <cstdint>
#include <optional>

#include "platform/service_numbers.h"

namespace platform::dos {

// Functions 00h / 10h: waits for a keystroke and takes it from the buffer.
inline uint16_t bios_read_keystroke(uint8_t function)
{
    uint16_t ax = uint16_t(function << 8);
    asm volatile("int $0x16" : "+a"(ax) : : "cc", "memory");
    return ax;
}

// Functions 01h / 11h: the keystroke waiting at the head of the buffer, left
// there. ZF set: none waiting.
inline std::optional<uint16_t> bios_keystroke_status(uint8_t function)
{
    uint16_t ax = uint16_t(function << 8);
    bool none_waiting;
    asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none_waiting) : : "memory");
    if (none_waiting) return std::nullopt;
    return ax;
}

// Function 03h, AL = 05h.
inline void bios_set_typematic_rate(uint8_t delay_code, uint8_t rate_code)
{
    uint16_t ax = uint16_t(keyboard_function::typematic << 8 | keyboard_function::typematic_set_rate_and_delay);
    asm volatile("int $0x16" : "+a"(ax) : "b"(uint16_t(delay_code << 8 | rate_code)) : "cc");
}

// Function 05h: puts a keystroke at the tail of the buffer, as if typed.
// False when the buffer is full.
inline bool bios_store_keystroke(uint16_t keystroke)
{
    uint16_t ax = uint16_t(keyboard_function::store << 8);
    asm volatile("int $0x16" : "+a"(ax) : "c"(keystroke) : "cc", "memory");
    return (ax & 0xFF) == 0;
}

} // namespace platform::dos
