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

constexpr uint8_t space_scan = 0x39;
constexpr uint8_t digit_row_first = 0x02; // keys 1 to 0, then - and =
constexpr uint8_t digit_row_last = 0x0D;
constexpr uint8_t alt_digit_row_offset = 0x76; // Alt+1 is 78h ... Alt+= is 83h
constexpr uint8_t grey_prefix = 0xE0;

constexpr KeystrokeWord word(uint8_t scan, uint8_t code) { return static_cast<KeystrokeWord>(scan << 8 | code); }

std::optional<uint8_t> scan_of(char character)
{
    if (character == ' ') return space_scan;
    for (const KeyRow& row : rows) {
        for (std::string_view keys : {row.plain, row.shifted}) {
            size_t at = keys.find(character);
            if (at != std::string_view::npos) return static_cast<uint8_t>(row.first_scan + at);
        }
    }
    return std::nullopt;
}

// F1-F10 run in four blocks of ten scan codes; F11 and F12 came later and
// sit in pairs above 84h.
struct FunctionBlock {
    uint8_t f1_scan;
    uint8_t f11_scan;
};
constexpr FunctionBlock function_blocks[] = {
    {0x3B, 0x85}, // alone
    {0x54, 0x87}, // Shift
    {0x5E, 0x89}, // Ctrl
    {0x68, 0x8B}, // Alt
};

// One row per editing key, in the order of EditingKey.
struct EditingScans {
    uint8_t plain;
    uint8_t ctrl;
    char shifted_keypad; // what the keypad key types with Shift (Num Lock inverted)
};
constexpr EditingScans editing_scans[] = {
    {0x47, 0x77, '7'}, {0x48, 0x8D, '8'}, {0x49, 0x84, '9'}, {0x4B, 0x73, '4'}, {0x4D, 0x74, '6'},
    {0x4F, 0x75, '1'}, {0x50, 0x91, '2'}, {0x51, 0x76, '3'}, {0x52, 0x92, '0'}, {0x53, 0x93, '.'},
};
constexpr uint8_t alt_editing_offset = 0x50; // Alt+Home is 97h ... Alt+Del is A3h

// Ctrl with the keys whose control codes are not letters.
struct ControlKey {
    uint8_t code;
    uint8_t scan;
};
constexpr ControlKey other_control_keys[] = {
    {0x00, 0x03}, // Ctrl+2 (Ctrl+@): character code 0
    {0x1B, 0x1A}, // Ctrl+[
    {0x1C, 0x2B}, // Ctrl+backslash
    {0x1D, 0x1B}, // Ctrl+]
    {0x1E, 0x07}, // Ctrl+6 (Ctrl+^)
    {0x1F, 0x0C}, // Ctrl+- (Ctrl+_)
};

} // namespace

std::optional<KeystrokeWord> for_character(char character)
{
    auto scan = scan_of(character);
    if (!scan) return std::nullopt;
    return word(*scan, static_cast<uint8_t>(character));
}

std::optional<KeystrokeWord> for_control_code(uint8_t code)
{
    if (code >= 0x01 && code <= 0x1A) return word(*scan_of(static_cast<char>('a' + code - 1)), code);
    for (const ControlKey& key : other_control_keys)
        if (key.code == code) return word(key.scan, code);
    return std::nullopt;
}

std::optional<KeystrokeWord> for_alt_character(char character)
{
    auto scan = scan_of(character);
    if (!scan) return std::nullopt;
    if (*scan == space_scan) return word(space_scan, ' '); // Alt+Space keeps its blank
    if (*scan >= digit_row_first && *scan <= digit_row_last)
        return word(static_cast<uint8_t>(*scan + alt_digit_row_offset), 0);
    return word(*scan, 0);
}

std::optional<KeystrokeWord> function_key(int number, Modifier modifier)
{
    if (number < 1 || number > 12) return std::nullopt;
    const FunctionBlock& block = function_blocks[static_cast<int>(modifier)];
    if (number <= 10) return word(static_cast<uint8_t>(block.f1_scan + number - 1), 0);
    return word(static_cast<uint8_t>(block.f11_scan + number - 11), 0);
}

KeystrokeWord grey_key(EditingKey key, Modifier modifier)
{
    const EditingScans& scans = editing_scans[static_cast<int>(key)];
    switch (modifier) {
    case Modifier::ctrl: return word(scans.ctrl, grey_prefix);
    case Modifier::alt: return word(static_cast<uint8_t>(scans.plain + alt_editing_offset), 0);
    default: return word(scans.plain, grey_prefix); // Shift changes nothing here
    }
}

std::optional<KeystrokeWord> keypad_key(EditingKey key, Modifier modifier)
{
    const EditingScans& scans = editing_scans[static_cast<int>(key)];
    switch (modifier) {
    case Modifier::shift: return word(scans.plain, static_cast<uint8_t>(scans.shifted_keypad));
    case Modifier::ctrl: return word(scans.ctrl, 0);
    case Modifier::alt: return std::nullopt;
    default: return word(scans.plain, 0);
    }
}

} // namespace platform::sim::keystroke

namespace platform::sim::keystroke {

namespace {

// BIOS scan codes 54h to A6h, each with the make code of its key.
constexpr uint8_t extended_make_codes[] = {
    // 54h-5Dh Shift+F1..F10, 5Eh-67h Ctrl+F1..F10, 68h-71h Alt+F1..F10
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,
    // 72h Ctrl+PrtSc, 73h-77h Ctrl+Left, Right, End, PgDn, Home
    0x37, 0x4B, 0x4D, 0x4F, 0x51, 0x47,
    // 78h-83h Alt+1..=
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
    // 84h Ctrl+PgUp, 85h-8Ch F11/F12 alone, Shift, Ctrl, Alt
    0x49, 0x57, 0x58, 0x57, 0x58, 0x57, 0x58, 0x57, 0x58,
    // 8Dh-96h Ctrl+Up, keypad -, 5, +, Down, Ins, Del, Tab, keypad /, keypad *
    0x48, 0x4A, 0x4C, 0x4E, 0x50, 0x52, 0x53, 0x0F, 0x35, 0x37,
    // 97h-A6h Alt+Home, Up, PgUp, -, Left, 5, Right, +, End, Down, PgDn, Ins, Del, keypad /, Tab, keypad Enter
    0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x35, 0x0F, 0x1C,
};
constexpr uint8_t first_extended_scan = 0x54;

} // namespace

uint8_t make_code(KeystrokeWord word)
{
    auto scan = static_cast<uint8_t>(word >> 8);
    auto code = static_cast<uint8_t>(word);
    if (scan == grey_prefix) return code == 0x2F ? 0x35 : 0x1C; // keypad / and keypad Enter
    if (scan >= first_extended_scan && scan < first_extended_scan + sizeof extended_make_codes)
        return extended_make_codes[scan - first_extended_scan];
    return scan;
}

} // namespace platform::sim::keystroke
