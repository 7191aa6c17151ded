#pragma once
// The IBM PC character set as a terminal shows it: each of the 256 codes of
// code page 437 as the Unicode character that looks the same, in UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::term {

// Code 0 is shown as a blank, as the adapter's character generator does;
// 1 to 31 and 127 are the glyphs the adapter draws for them.
std::string_view cp437_glyph(uint8_t code);

std::string cp437_to_utf8(std::string_view cp437);

// A program's output for a terminal, as the screen would show it: CR, LF,
// BS and TAB move the terminal's cursor as they move the screen's, every
// other code (ESC and BEL among them) is its glyph, so that no byte a
// program writes reaches the terminal as a control.
std::string cp437_to_terminal_text(std::string_view cp437);

} // namespace platform::term
