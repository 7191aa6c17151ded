#pragma once
// The words of RATESET's command line as numbers. The words themselves are
// split by the kit's one command-line reader (program/command_line.h): a
// word comes as it stands in the tail, quote marks included, so no copy is
// needed: the conversion skips them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace rateset {

// The number a word gives: leading blanks and tabs skipped, one optional
// sign, then decimal digits up to the first other character. Beyond the
// 16-bit range it saturates, so no large number can wrap into a valid code.
// A word with no digit before the first other character gives none: taking
// it for 0 would set the fastest rate for "RATESET a b".
std::optional<int16_t> code_from_word(std::string_view word);

} // namespace rateset
