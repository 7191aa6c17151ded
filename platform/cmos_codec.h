#pragma once
// The clock chip's number forms: BCD digits, and the clock and calendar
// registers in the data mode and hour form register B selects.
#include <cstdint>

#include "platform/cmos_registers.h"

namespace platform {

// Two decimal digits, one a nibble: 0 to 99.
constexpr uint8_t to_bcd(int value) { return static_cast<uint8_t>((value / 10) << 4 | (value % 10)); }
constexpr uint8_t from_bcd(uint8_t value) { return static_cast<uint8_t>((value >> 4) * 10 + (value & 0x0F)); }
constexpr bool is_bcd(uint8_t value) { return (value >> 4) <= 9 && (value & 0x0F) <= 9; }

// A clock or calendar register's value, and the byte for one, with register B as it stands.
constexpr int clock_value(uint8_t byte, uint8_t register_b)
{
    return (register_b & cmos_reg::b_binary) ? byte : from_bcd(byte);
}
constexpr uint8_t clock_byte(int value, uint8_t register_b)
{
    return (register_b & cmos_reg::b_binary) ? static_cast<uint8_t>(value) : to_bcd(value);
}

// The hours register's hour, 0 to 23, and its byte for one: in 12-hour
// form 12 AM is midnight, 12 PM noon, and hours_pm marks 12 PM to 11 PM.
constexpr int hour_value(uint8_t byte, uint8_t register_b)
{
    if (register_b & cmos_reg::b_24_hour) return clock_value(byte, register_b);
    bool pm = (byte & cmos_reg::hours_pm) != 0;
    int hour12 = clock_value(static_cast<uint8_t>(byte & ~cmos_reg::hours_pm), register_b);
    return hour12 % 12 + (pm ? 12 : 0);
}
constexpr uint8_t hours_byte(int hour, uint8_t register_b)
{
    if (register_b & cmos_reg::b_24_hour) return clock_byte(hour, register_b);
    int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    return static_cast<uint8_t>(clock_byte(hour12, register_b) | (hour >= 12 ? cmos_reg::hours_pm : 0));
}

} // namespace platform
