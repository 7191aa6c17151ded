#include "platform/term/chip_clock.h"

namespace platform::term {

namespace {

int from_bcd(uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }
uint8_t to_bcd(int value) { return static_cast<uint8_t>((value / 10) << 4 | (value % 10)); }
bool is_bcd(uint8_t value) { return (value >> 4) <= 9 && (value & 0x0F) <= 9; }

} // namespace

ChipTime read_chip_time(const sim::Mc146818& chip)
{
    using sim::Mc146818;
    ChipTime time;
    uint8_t b = chip.peek(Mc146818::register_b);
    time.binary = (b & Mc146818::b_binary) != 0;
    time.twenty_four_hour = (b & Mc146818::b_24_hour) != 0;
    auto field = [&](uint8_t reg) { return time.binary ? chip.peek(reg) : from_bcd(chip.peek(reg)); };

    uint8_t hours = chip.peek(Mc146818::hours);
    if (time.twenty_four_hour) {
        time.hour = field(Mc146818::hours);
    } else {
        bool pm = (hours & Mc146818::hours_pm) != 0;
        uint8_t clock = hours & static_cast<uint8_t>(~Mc146818::hours_pm);
        int hour12 = time.binary ? clock : from_bcd(clock);
        time.hour = hour12 % 12 + (pm ? 12 : 0);
    }
    time.minute = field(Mc146818::minutes);
    time.second = field(Mc146818::seconds);
    time.day = field(Mc146818::day_of_month);
    time.month = field(Mc146818::month);
    time.weekday = field(Mc146818::day_of_week);
    time.century_byte = chip.peek(century_register);
    time.century_valid = is_bcd(time.century_byte) && time.century_byte != 0;
    time.year = (time.century_valid ? from_bcd(time.century_byte) * 100 : 0) + field(Mc146818::year);
    return time;
}

void write_chip_time(sim::Mc146818& chip, const std::tm& time)
{
    using sim::Mc146818;
    uint8_t b = chip.peek(Mc146818::register_b);
    bool binary = (b & Mc146818::b_binary) != 0;
    auto put = [&](uint8_t reg, int value) { chip.poke(reg, binary ? static_cast<uint8_t>(value) : to_bcd(value)); };
    put(Mc146818::seconds, time.tm_sec < 60 ? time.tm_sec : 59); // a leap second is held as the minute's last
    put(Mc146818::minutes, time.tm_min);
    if (b & Mc146818::b_24_hour) {
        put(Mc146818::hours, time.tm_hour);
    } else {
        int hour12 = time.tm_hour % 12 == 0 ? 12 : time.tm_hour % 12;
        put(Mc146818::hours, hour12);
        if (time.tm_hour >= 12) chip.poke(Mc146818::hours, static_cast<uint8_t>(chip.peek(Mc146818::hours) | Mc146818::hours_pm));
    }
    put(Mc146818::day_of_week, time.tm_wday + 1);
    put(Mc146818::day_of_month, time.tm_mday);
    put(Mc146818::month, time.tm_mon + 1);
    int year = time.tm_year + 1900;
    put(Mc146818::year, year % 100);
    chip.poke(century_register, to_bcd(year / 100 % 100));
}

} // namespace platform::term
