#include "platform/term/chip_clock.h"

namespace platform::term {

namespace {

int from_bcd(uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }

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
    time.year = from_bcd(chip.peek(century_register)) * 100 + field(Mc146818::year);
    return time;
}

} // namespace platform::term
