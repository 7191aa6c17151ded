/*
 * Converts a word in one pass, with flags that tell leading blanks, sign and digits apart, and
 * clamps the magnitude as it grows.
 */
#include "keys/rateset_command_line.h"

#include "program/command_line.h"

namespace rateset {

std::optional<int16_t> code_from_word(std::string_view word)
{
    using program::command_line::is_blank;
    using program::command_line::quote;
    constexpr int32_t largest_code = 32767;
    constexpr int32_t magnitude_cap = largest_code + 1; // -32768 is still exact
    bool in_leading_blanks = true;
    bool negative = false;
    bool any_digit = false;
    int32_t magnitude = 0;
    for (char c : word) {
        // Skipped before any other test, so a quote mark neither ends the blanks nor splits the
        // digits: 1"2 gives 12.
        if (c == quote) continue;
        if (in_leading_blanks) {
            if (is_blank(c)) continue;
            in_leading_blanks = false;
            if (c == '-' || c == '+') {
                negative = c == '-';
                continue;
            }
        }
        if (c < '0' || c > '9') break;
        any_digit = true;
        magnitude = magnitude * 10 + (c - '0');
        // Clamping after each digit keeps the next product at most 327689, so a long run of digits
        // can't overflow.
        if (magnitude > magnitude_cap) magnitude = magnitude_cap;
    }
    if (!any_digit) return std::nullopt;
    if (negative) return static_cast<int16_t>(-magnitude);
    // The cap is one too large for a positive result: 32768 becomes 32767 here.
    return static_cast<int16_t>(magnitude > largest_code ? largest_code : magnitude);
}

} // namespace rateset
