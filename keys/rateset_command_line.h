#pragma once
// The command tail as RATESET reads it. Words are split at blanks and tabs;
// a stretch in double quotes stays in one word, and the quote marks are not
// part of the word's text. A word is handed out as it stands in the tail,
// quote marks included, so no copy is needed: the conversion skips them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace rateset {

// Takes the next word off the front of the tail; none when only blanks and
// tabs are left.
std::optional<std::string_view> take_word(std::string_view& tail);

// The number a word gives: leading blanks and tabs skipped, one optional
// sign, then decimal digits up to the first other character; no digits give
// 0. Beyond the 16-bit range it saturates, so no large number can wrap into
// a valid code.
int16_t code_from_word(std::string_view word);

} // namespace rateset
