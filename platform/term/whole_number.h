#pragma once
// A whole number that a word of the user's or of the machine file spells:
// all of the word, no sign, within 0..most.
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::term {

// base 10 or 16; base 0 takes decimal, or hexadecimal after 0x or 0X.
std::optional<uint64_t> whole_number(std::string_view word, int base, uint64_t most);

} // namespace platform::term
