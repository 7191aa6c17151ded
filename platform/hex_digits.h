#pragma once
// How the kit spells a number in hexadecimal, on the screen, in the machine
// file and in the runner's messages: upper-case digits, as many as asked.
#include <cstddef>
#include <cstdint>

namespace platform {

// Writes the lowest `count` hexadecimal digits of value into the `count`
// characters before `end`.
constexpr void put_hex_digits(char* end, uint32_t value, size_t count)
{
    for (size_t n = 0; n < count; ++n, value >>= 4) *--end = "0123456789ABCDEF"[value & 0xF];
}

} // namespace platform
