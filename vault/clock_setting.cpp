#include "vault/clock_setting.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "cmos/number_text.h"
#include "platform/cmos_codec.h"
#include "vault/press_any_key.h"

namespace cfgvault {

namespace {

namespace cmos_reg = platform::cmos_reg;

constexpr std::string_view title = "     CMOS Clock Setting Routine";
constexpr std::string_view instructions = "     Please enter the following information in the format specified:";
constexpr std::string_view time_prompt = "     Time in 24 hour format (HH:MM:SS)";
constexpr std::string_view date_prompt = "     Date in month-day-year format (MM/DD/YY)";
constexpr std::string_view range_error_1 = "     One of your time or date parameters was outside the range of legal";
constexpr std::string_view range_error_2 = "     parameters.  Please try again!";

enum class Source : uint8_t { time, date };

struct Field {
    Source source;
    uint8_t position; // counted from 0; two characters from here
    int16_t lowest;
    int16_t highest;
    uint8_t number; // the register it is written to
};

// In the order they are checked.
constexpr std::array<Field, 6> fields{{
    {Source::time, 0, 0, 23, cmos_reg::hours},
    {Source::time, 3, 0, 59, cmos_reg::minutes},
    {Source::time, 6, 0, 59, cmos_reg::seconds},
    {Source::date, 0, 1, 12, cmos_reg::month},
    {Source::date, 3, 1, 31, cmos_reg::day_of_month},
    {Source::date, 6, 0, 99, cmos_reg::year},
}};

constexpr std::array<uint8_t, 6> write_order{
    cmos_reg::seconds, cmos_reg::minutes, cmos_reg::hours,
    cmos_reg::day_of_month, cmos_reg::month, cmos_reg::year,
};
constexpr std::array<uint8_t, 3> alarm_registers{
    cmos_reg::seconds_alarm, cmos_reg::minutes_alarm, cmos_reg::hours_alarm,
};

std::string_view field_characters(std::string_view text, uint8_t position)
{
    return position < text.size() ? text.substr(position, 2) : std::string_view{};
}

// A missing character counts like any character that is not a digit.
uint8_t digit_value(std::string_view characters, size_t index)
{
    if (index >= characters.size()) return 0;
    char c = characters[index];
    return c >= '0' && c <= '9' ? static_cast<uint8_t>(c - '0') : 0;
}

// Gives the byte to write, or nothing when the field is refused.
bool field_byte(std::string_view characters, const Field& field, uint8_t& byte)
{
    int16_t value = 0;
    (void)cmos::number_from_text(characters, value); // two characters cannot overflow
    if (value < field.lowest || value > field.highest) return false;
    byte = static_cast<uint8_t>(digit_value(characters, 0) * 16 + digit_value(characters, 1));
    // The chip counts on from whatever bytes it is given and reads them as
    // BCD digits; "7:05" would pass as 7 and 5 yet set hours 70h and minutes
    // 50h, a time no clock shows, while the user is told nothing went wrong.
    // So a field counts as valid only when its characters are its digits.
    return byte == platform::to_bcd(value);
}

void show_entry_screen(console::Console& console)
{
    console.clear_screen();
    console.write_line("");
    console.write_line("");
    console.write_line(title);
    console.write_line("");
    console.write_line(instructions);
    console.write_line("");
}

void show_range_error(console::Console& console)
{
    static constexpr std::string_view message[] = {range_error_1, range_error_2};
    message_screen(console, packed<message>());
    press_any_key(console);
}

// Indexed by register number: the clock registers 0 to 9.
using ClockBytes = std::array<uint8_t, cmos_reg::year + 1>;

// A year typed with four digits leaves its century in the year field; the
// chip keeps the two digits after it. Only the years that two digits stand
// for are taken (1980 to 2079), and any digit after the year refuses the
// date: cutting the year short would set one that nobody typed.
bool read_long_year(std::string_view date, uint8_t& year_byte)
{
    constexpr size_t third_digit = 8;
    uint16_t year = year_byte; // BCD, so it compares as the decimal year does
    size_t count = 0;
    for (size_t i = third_digit; i < date.size() && date[i] >= '0' && date[i] <= '9'; ++i, ++count)
        year = static_cast<uint16_t>(year << 4 | (date[i] - '0'));
    year_byte = static_cast<uint8_t>(year);
    return count == 0 || (count == 2 && year >= 0x1980 && year <= 0x2079);
}

bool read_entries(console::Console& console, ClockBytes& bytes)
{
    show_entry_screen(console);
    console::EntryText time = console.typed_entry(time_prompt);
    console.write_line("");
    console::EntryText date = console.typed_entry(date_prompt);
    for (const Field& field : fields) {
        std::string_view text = field.source == Source::time ? time.text() : date.text();
        if (!field_byte(field_characters(text, field.position), field, bytes[field.number])) return false;
    }
    return read_long_year(date.text(), bytes[cmos_reg::year]);
}

// Later machines keep other data in the AT's century register (a second
// checksum, on some), so only a register that holds a century already is
// given the new one.
constexpr uint8_t twentieth_century = 0x19;
constexpr uint8_t twenty_first_century = 0x20;

// The typed date read as one from 1980 to 2079: two-digit years 80 to 99
// are 1980 to 1999, 00 to 79 are 2000 to 2079.
struct Date {
    int years_since_1980;
    bool leap;
    int month;
    int day;
};

Date typed_date(const ClockBytes& bytes)
{
    int two_digits = platform::from_bcd(bytes[cmos_reg::year]);
    int year = two_digits >= 80 ? 1900 + two_digits : 2000 + two_digits;
    bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return {year - 1980, leap, platform::from_bcd(bytes[cmos_reg::month]), platform::from_bcd(bytes[cmos_reg::day_of_month])};
}

// Each field alone may be in range while the day is past its month's end
// (02/30): the chip would hold a day that does not exist, so it is refused.
bool day_exists(const ClockBytes& bytes)
{
    static constexpr uint8_t days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    Date date = typed_date(bytes);
    return date.day <= days_in_month[date.month - 1] + (date.month == 2 && date.leap ? 1 : 0);
}

// 1 = Sunday, as the BIOS counts.
uint8_t day_of_week(const Date& date)
{
    static constexpr uint16_t days_before_month[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int days = 365 * date.years_since_1980 + (date.years_since_1980 + 3) / 4 + days_before_month[date.month - 1] +
               date.day - 1;
    if (date.month > 2 && date.leap) ++days;
    constexpr int tuesday = 3; // 1 January 1980
    return static_cast<uint8_t>((days + tuesday - 1) % 7 + 1);
}

} // namespace

void set_clock(console::Console& console, cmos::Chip& chip)
{
    ClockBytes bytes{};
    while (!read_entries(console, bytes) || !day_exists(bytes)) show_range_error(console);

    uint8_t kept_b = chip.hold_start();
    for (uint8_t number : write_order) chip.write(number, bytes[number]);
    for (uint8_t number : alarm_registers) chip.write(number, 0);
    Date date = typed_date(bytes);
    uint8_t century = chip.read(cmos_reg::century);
    if (century == twentieth_century || century == twenty_first_century)
        chip.write(cmos_reg::century, date.years_since_1980 < 20 ? twentieth_century : twenty_first_century);
    chip.write(cmos_reg::day_of_week, day_of_week(date));
    chip.hold_end(kept_b);
}

} // namespace cfgvault
