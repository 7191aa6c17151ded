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
constexpr KeystrokeWord shift_tab = 0x0F00;
constexpr KeystrokeWord enter = 0x1C0D;
constexpr KeystrokeWord ctrl_enter = 0x1C0A;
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

// What is held down with a key. Shift+Ctrl and the like give the form of the
// stronger one (Alt over Ctrl over Shift), as the BIOS tables do.
enum class Modifier : uint8_t { none, shift, ctrl, alt };

// The cursor and editing keys, which exist twice: in the separate grey
// block (E0h in the low byte) and on the numeric keypad with Num Lock off.
enum class EditingKey : uint8_t { home, up, page_up, left, right, end, down, page_down, insert, del };

// The keystroke of a printable character typed with or without Shift; none
// for characters that the US layout has no key for.
std::optional<KeystrokeWord> for_character(char character);

// Ctrl with a letter or one of the few other keys that have a control code
// (Ctrl+@ as 00h, Ctrl+[ \ ] ^ _ as 1Bh to 1Fh); code is the control code.
std::optional<KeystrokeWord> for_control_code(uint8_t code);

// Alt with a key of the main block, given by the character it types:
// character code 0 and the key's scan code (digits and - = have their own).
std::optional<KeystrokeWord> for_alt_character(char character);

// F1 to F12 (number 1 to 12), alone or with a modifier.
std::optional<KeystrokeWord> function_key(int number, Modifier modifier);

// A cursor or editing key of the grey block, or of the keypad with Num Lock
// off (Shift gives its digit; Alt starts a code typed in digits and stores
// nothing, so it has none).
KeystrokeWord grey_key(EditingKey key, Modifier modifier);
std::optional<KeystrokeWord> keypad_key(EditingKey key, Modifier modifier);

} // namespace platform::sim::keystroke

namespace platform::sim::keystroke {

// The make code the keyboard sends at port 60h for the key that gives this
// keystroke (without the E0h prefix of the grey keys): the BIOS codes above
// 53h name a key with its modifier, the keyboard knows only the key.
uint8_t make_code(KeystrokeWord word);

constexpr uint8_t left_shift_make_code = 0x2A;

} // namespace platform::sim::keystroke
