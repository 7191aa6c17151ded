#include "platform/term/whole_number.h"

#include <charconv>

namespace platform::term {

std::optional<uint64_t> whole_number(std::string_view word, int base, uint64_t most)
{
    if (base == 0) {
        bool hexadecimal = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
        if (hexadecimal) word.remove_prefix(2);
        base = hexadecimal ? 16 : 10;
    }
    // For an unsigned type from_chars takes no sign and no prefix, and
    // tells an overflow instead of wrapping.
    uint64_t value = 0;
    const char* end = word.data() + word.size();
    auto [stop, error] = std::from_chars(word.data(), end, value, base);
    if (error != std::errc() || stop != end || value > most) return std::nullopt;
    return value;
}

} // namespace platform::term
