/*
 * Converts text to a 16-bit number with a few fields of state. Characters pass through add(),
 * which moves from sign to whole part to fraction and, once stopped, ignores the rest. The result
 * comes from value(), which rounds and checks the range without changing that state, so more
 * characters may follow.
 */
#include "cmos/number_text.h"

namespace cmos {

void NumberText::add(char character)
{
    if (character == ' ' || character == '\t' || character == '\n' || character == '\r') return;
    bool digit = character >= '0' && character <= '9';
    uint8_t digit_value = static_cast<uint8_t>(character - '0');
    switch (stage_) {
    case Stage::sign:
        if (character == '-' || character == '+') {
            negative_ = character == '-';
            stage_ = Stage::whole;
            return;
        }
        [[fallthrough]];
    case Stage::whole:
        if (digit) {
            magnitude_ = magnitude_ * 10 + digit_value;
            // Clamping at each digit keeps the next step within 32 bits: at most 100000 * 10 + 9.
            if (magnitude_ > magnitude_ceiling) magnitude_ = magnitude_ceiling;
            stage_ = Stage::whole;
        } else if (character == '.') {
            stage_ = Stage::fraction;
        } else {
            stage_ = Stage::stopped;
        }
        return;
    case Stage::fraction:
        // Rounding needs only the first fraction digit and whether anything
        // but zeros follows it.
        if (!digit)
            stage_ = Stage::stopped;
        else if (first_fraction_digit_ < 0)
            first_fraction_digit_ = static_cast<int8_t>(digit_value);
        else if (digit_value != 0)
            later_fraction_nonzero_ = true;
        return;
    case Stage::stopped: return;
    }
}

Error NumberText::value(int16_t& value) const
{
    uint32_t rounded = magnitude_;
    bool above_half = first_fraction_digit_ > 5 || (first_fraction_digit_ == 5 && later_fraction_nonzero_);
    bool half = first_fraction_digit_ == 5 && !later_fraction_nonzero_;
    // An exact half goes up only from an odd whole part: 2.5 gives 2, 3.5 gives 4, but 2.51 gives
    // 3.
    if (above_half || (half && (magnitude_ & 1) != 0)) ++rounded;
    // Checked after rounding, so 32767.5 overflows while -32768.5 still gives -32768.
    if (rounded > (negative_ ? 32768u : 32767u)) return error::overflow;
    value = static_cast<int16_t>(negative_ ? -static_cast<int32_t>(rounded) : static_cast<int32_t>(rounded));
    return error::none;
}

Error number_from_text(std::string_view text, int16_t& value)
{
    NumberText number;
    for (char character : text) number.add(character);
    return number.value(value);
}

} // namespace cmos
