#pragma once
// The AT keyboard's typematic table: what the delay and rate codes of the
// set-typematic command (and of INT 16h function 03h) mean.
#include <cstdint>

namespace platform::term {

// Delay before the first repeat: (code + 1) x 250 ms.
constexpr int typematic_delay_ms(uint8_t delay_code) { return ((delay_code & 0x03) + 1) * 250; }

// Repeat rate: the period is (8 + A) x 2^B x 4.17 ms, with A the low three
// bits of the code and B the two above them; 30.0 down to 2.0 characters/s.
constexpr double typematic_rate_per_second(uint8_t rate_code)
{
    int a = rate_code & 0x07;
    int b = (rate_code >> 3) & 0x03;
    return 1.0 / ((8 + a) * (1 << b) * 0.00417);
}

} // namespace platform::term
