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

// The same conversion fed one character at a time, so that a text of any
// length is read exactly in a few bytes of state (the image file's reader
// never holds a number's text).
class NumberText {
public:
    void add(char character);
    // The value of the characters added so far; on overflow the value is
    // left as it was.
    Error value(int16_t& value) const;

private:
    enum class Stage : uint8_t { sign, whole, fraction, stopped };
    // Far enough above 32768 that rounding cannot bring it back in range.
    static constexpr uint32_t magnitude_ceiling = 100000;

    Stage stage_ = Stage::sign;
    bool negative_ = false;
    uint32_t magnitude_ = 0;        // the whole part, held at the ceiling once past it
    int8_t first_fraction_digit_ = -1; // -1: none yet
    bool later_fraction_nonzero_ = false;
};

} // namespace cmos
