#include <gtest/gtest.h>

#include "platform/sim/mc146818.h"

using platform::sim::Mc146818;

namespace {

struct Clock {
    uint8_t b, seconds, minutes, hours, day, month, year;
};

Mc146818 chip_at(const Clock& c)
{
    Mc146818 chip;
    chip.poke(Mc146818::register_b, c.b);
    chip.poke(Mc146818::seconds, c.seconds);
    chip.poke(Mc146818::minutes, c.minutes);
    chip.poke(Mc146818::hours, c.hours);
    chip.poke(Mc146818::day_of_month, c.day);
    chip.poke(Mc146818::month, c.month);
    chip.poke(Mc146818::year, c.year);
    return chip;
}

Clock clock_of(const Mc146818& chip)
{
    return {chip.peek(Mc146818::register_b), chip.peek(Mc146818::seconds), chip.peek(Mc146818::minutes),
            chip.peek(Mc146818::hours),      chip.peek(Mc146818::day_of_month), chip.peek(Mc146818::month),
            chip.peek(Mc146818::year)};
}

bool operator==(const Clock& a, const Clock& b)
{
    return a.b == b.b && a.seconds == b.seconds && a.minutes == b.minutes && a.hours == b.hours && a.day == b.day &&
           a.month == b.month && a.year == b.year;
}

} // namespace

TEST(Mc146818, OneSecondCarriesThroughEveryFieldInEachDataMode)
{
    struct Case {
        const char* what;
        Clock before;
        Clock after;
    } cases[] = {
        {"BCD 24h, end of century", {0x02, 0x59, 0x59, 0x23, 0x31, 0x12, 0x99}, {0x02, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00}},
        {"binary 24h", {0x06, 59, 59, 23, 28, 2, 91}, {0x06, 0, 0, 0, 1, 3, 91}},
        {"BCD leap year", {0x02, 0x59, 0x59, 0x23, 0x28, 0x02, 0x92}, {0x02, 0x00, 0x00, 0x00, 0x29, 0x02, 0x92}},
        {"BCD 12h, 11:59:59 AM", {0x00, 0x59, 0x59, 0x11, 0x10, 0x05, 0x90}, {0x00, 0x00, 0x00, 0x92, 0x10, 0x05, 0x90}},
        {"BCD 12h, 11:59:59 PM", {0x00, 0x59, 0x59, 0x91, 0x10, 0x05, 0x90}, {0x00, 0x00, 0x00, 0x12, 0x11, 0x05, 0x90}},
        {"binary 12h, 12:59:59 PM", {0x04, 59, 59, 0x8C, 10, 5, 90}, {0x04, 0, 0, 0x81, 10, 5, 90}},
        {"SET freezes", {0x82, 0x59, 0x59, 0x23, 0x31, 0x12, 0x99}, {0x82, 0x59, 0x59, 0x23, 0x31, 0x12, 0x99}},
    };
    for (const Case& c : cases) {
        Mc146818 chip = chip_at(c.before);
        chip.tick_second();
        EXPECT_TRUE(clock_of(chip) == c.after) << c.what;
    }
}

TEST(Mc146818, StatusRegistersFollowTheDatasheet)
{
    Mc146818 chip;
    for (uint8_t reg : {Mc146818::register_c, Mc146818::register_d}) {
        uint8_t before = chip.peek(reg);
        chip.write_index(reg);
        chip.write_data(0x5A);
        EXPECT_EQ(chip.peek(reg), before) << "read-only register " << int(reg);
    }
    chip.write_index(Mc146818::register_a);
    chip.write_data(0xA6); // the update bit cannot be written
    EXPECT_EQ(chip.read_data(), 0x26);
    chip.stage_update_in_progress(2);
    EXPECT_EQ(chip.read_data(), 0xA6);
    EXPECT_EQ(chip.read_data(), 0xA6);
    EXPECT_EQ(chip.read_data(), 0x26);
    chip.write_index(0x80 | Mc146818::register_d); // the index has six bits
    EXPECT_EQ(chip.read_data() & Mc146818::d_valid_ram_and_time, Mc146818::d_valid_ram_and_time);
}

TEST(Mc146818, StartsWithAConsistentSetupAndLosesItWithTheBattery)
{
    Mc146818 chip;
    unsigned sum = 0;
    for (int reg = 0x10; reg <= 0x2D; ++reg) sum += chip.peek(reg);
    EXPECT_EQ(chip.peek(0x2E) << 8 | chip.peek(0x2F), sum);
    EXPECT_EQ(chip.peek(0x15) | chip.peek(0x16) << 8, 640); // base memory in KB

    chip.set_battery(false);
    EXPECT_EQ(chip.peek(Mc146818::register_d) & 0x80, 0);
    EXPECT_EQ(chip.peek(Mc146818::diagnostic_status) & 0x80, 0x80);
    for (int reg = 0x10; reg < 64; ++reg) EXPECT_EQ(chip.peek(reg), 0) << reg;

    chip.set_battery(true);
    EXPECT_EQ(chip.peek(Mc146818::register_d) & 0x80, 0x80);
    EXPECT_EQ(chip.peek(Mc146818::diagnostic_status) & 0x80, 0);
    EXPECT_EQ(chip.peek(0x15), 0); // what was lost stays lost
}
