/*
 * Converts between the clock chip's registers and plain numbers, in both directions. Reading and
 * writing each fetch register B first, because its data mode and hour form decide how the fields
 * other than the century are coded. The century is BCD in either mode.
 */
#include "platform/term/chip_clock.h"

#include "platform/cmos_codec.h"

namespace platform::term {

ChipTime read_chip_time(const sim::Mc146818& chip)
{
    ChipTime time;
    uint8_t b = chip.peek(cmos_reg::register_b);
    time.binary = (b & cmos_reg::b_binary) != 0;
    time.twenty_four_hour = (b & cmos_reg::b_24_hour) != 0;
    auto field = [&](uint8_t reg) { return clock_value(chip.peek(reg), b); };

    time.hour = hour_value(chip.peek(cmos_reg::hours), b);
    time.minute = field(cmos_reg::minutes);
    time.second = field(cmos_reg::seconds);
    time.day = field(cmos_reg::day_of_month);
    time.month = field(cmos_reg::month);
    time.weekday = field(cmos_reg::day_of_week);
    time.century_byte = chip.peek(cmos_reg::century);
    time.century_valid = is_bcd(time.century_byte) && time.century_byte != 0;
    // Century byte 20h with year 24 gives 20 * 100 + 24 = 2024; a byte of 00h, or one that is not
    // BCD, leaves 24.
    time.year = (time.century_valid ? from_bcd(time.century_byte) * 100 : 0) + field(cmos_reg::year);
    return time;
}

void write_chip_time(sim::Mc146818& chip, const std::tm& time)
{
    uint8_t b = chip.peek(cmos_reg::register_b);
    auto put = [&](uint8_t reg, int value) { chip.poke(reg, clock_byte(value, b)); };
    put(cmos_reg::seconds, time.tm_sec < 60 ? time.tm_sec : 59); // a leap second is held as the minute's last
    put(cmos_reg::minutes, time.tm_min);
    chip.poke(cmos_reg::hours, hours_byte(time.tm_hour, b));
    put(cmos_reg::day_of_week, time.tm_wday + 1);
    put(cmos_reg::day_of_month, time.tm_mday);
    put(cmos_reg::month, time.tm_mon + 1);
    int year = time.tm_year + 1900;
    put(cmos_reg::year, year % 100);
    // For 2024 the year register gets 24 and this one 20h; the second % 100 keeps the century
    // within one BCD byte.
    chip.poke(cmos_reg::century, to_bcd(year / 100 % 100));
}

} // namespace platform::term
