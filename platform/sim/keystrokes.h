#pragma once
// Keystroke words of a US 101/102-key keyboard, as an enhanced BIOS stores
// them in its buffer (scan code high, character code low).
#include <cstdint>
#include <optional>

#include "platform/machine.h"

namespace platform::sim::keystroke {

constexpr KeystrokeWord escape = 0x011B;
constexpr KeystrokeWord backspace = 0x0E08;
constexpr KeystrokeWord tab = 0x0F09;
constexpr KeystrokeWord enter = 0x1C0D;
constexpr KeystrokeWord keypad_enter = 0xE00D;
constexpr KeystrokeWord f1 = 0x3B00;
constexpr KeystrokeWord f10 = 0x4400;
constexpr KeystrokeWord f11 = 0x8500;
constexpr KeystrokeWord f12 = 0x8600;
constexpr KeystrokeWord grey_up = 0x48E0; // cursor keys of the separate block
constexpr KeystrokeWord grey_down = 0x50E0;
constexpr KeystrokeWord grey_left = 0x4BE0;
constexpr KeystrokeWord grey_right = 0x4DE0;
constexpr KeystrokeWord keypad_up = 0x4800; // cursor keys of the numeric keypad

// The keystroke of a printable character typed with or without Shift; none
// for characters that the US layout has no key for.
std::optional<KeystrokeWord> for_character(char character);

} // namespace platform::sim::keystroke
