#include "keys/rateset_command_line.h"

namespace rateset {

namespace {

constexpr char quote = '"';

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::optional<std::string_view> take_word(std::string_view& tail)
{
    size_t start = 0;
    while (start < tail.size() && is_blank(tail[start])) ++start;
    if (start == tail.size()) {
        tail = {};
        return std::nullopt;
    }
    // An opening quote with no closing one runs to the end of the tail.
    bool quoted = false;
    size_t end = start;
    for (; end < tail.size(); ++end) {
        if (tail[end] == quote)
            quoted = !quoted;
        else if (!quoted && is_blank(tail[end]))
            break;
    }
    std::string_view word(tail.data() + start, end - start); // substr would bring in its range check
    tail.remove_prefix(end);
    return word;
}

int16_t code_from_word(std::string_view word)
{
    constexpr int32_t largest_code = 32767;
    constexpr int32_t magnitude_cap = largest_code + 1; // -32768 is still exact
    bool in_leading_blanks = true;
    bool negative = false;
    int32_t magnitude = 0;
    for (char c : word) {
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
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > magnitude_cap) magnitude = magnitude_cap;
    }
    if (negative) return static_cast<int16_t>(-magnitude);
    return static_cast<int16_t>(magnitude > largest_code ? largest_code : magnitude);
}

} // namespace rateset
