#include "platform/sim/keystrokes.h"

#include <string_view>

namespace platform::sim::keystroke {

namespace {

// Scan codes of the main block, by row, unshifted and shifted.
struct KeyRow {
    uint8_t first_scan;
    std::string_view plain;
    std::string_view shifted;
};

constexpr KeyRow rows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

} // namespace

std::optional<KeystrokeWord> for_character(char character)
{
    auto code = static_cast<uint8_t>(character);
    if (character == ' ') return static_cast<KeystrokeWord>(0x3920);
    for (const KeyRow& row : rows) {
        for (std::string_view keys : {row.plain, row.shifted}) {
            size_t at = keys.find(character);
            if (at != std::string_view::npos) return static_cast<KeystrokeWord>((row.first_scan + at) << 8 | code);
        }
    }
    return std::nullopt;
}

} // namespace platform::sim::keystroke
