#include "platform/term/whole_number.h"

namespace platform::term {

std::optional<uint64_t> whole_number(std::string_view word, int base, uint64_t most)
{
    if (base == 0) {
        bool hexadecimal = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
        if (hexadecimal) word.remove_prefix(2);
        base = hexadecimal ? 16 : 10;
    }
    if (word.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : word) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
        if (digit >= base) return std::nullopt;
        // Past the bound is refused before it can overflow.
        auto wide_digit = static_cast<uint64_t>(digit);
        if (wide_digit > most || value > (most - wide_digit) / static_cast<uint64_t>(base)) return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    return value;
}

} // namespace platform::term
