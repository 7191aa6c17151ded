#pragma once
// The value of a typed line: leading blanks skipped, up to the first comma
// outside double quotes, trailing blanks removed; a value that begins with a
// double quote runs to the next one. Anything but blanks left behind the
// value makes the line unusable ("Redo from start").
#include <string_view>

#include "console/console.h"

namespace console {

[[nodiscard]] bool typed_value(std::string_view line, EntryText& value);

} // namespace console
