#pragma once
// The number in a text, as the image file's reader and the clock setting
// read it: blanks, tabs, CR and LF ignored anywhere; an optional sign;
// decimal digits with an optional fraction, rounded half to even; the
// conversion stops at the first character that cannot continue the number;
// no digits give 0. Outside -32768..32767: error 6 (overflow).
#include <cstdint>
#include <string_view>

#include "cmos/errors.h"

namespace cmos {

Error number_from_text(std::string_view text, int16_t& value);

} // namespace cmos
