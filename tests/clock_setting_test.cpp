/*
 * Types times and dates into the clock setting on a simulated machine, then checks the screen, the
 * registers and the port traffic. The first tests call set_clock directly and the last one goes
 * through the whole program's menu. An entry that is refused leaves the routine waiting for keys;
 * when the script has none left, the run ends in a Hang, which some tests expect and
 * set_clock_with turns into an empty clock. Register values are BCD, so 23 hours is 0x23.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmos/chip.h"
#include "console/console.h"
#include "tests/support/chip_hold.h"
#include "tests/support/sim_harness.h"
#include "vault/cfgvault.h"
#include "vault/clock_setting.h"

using kit_test::Scenario;
using platform::sim::SimMachine;
using platform::sim::TraceEntry;
namespace cmos_reg = platform::cmos_reg;

namespace {

const std::string range_error_1 = "     One of your time or date parameters was outside the range of legal";
const std::string range_error_2 = "     parameters.  Please try again!";
const std::string press_any_key = "     Press any key to continue...";

// Registers 0 to 9 as the setting left them, or nothing when it is still
// waiting for keys (a refused entry stops at the range-error screen).
struct Outcome {
    std::optional<std::array<uint8_t, 10>> clock;
    std::vector<std::string> screen;
    int port_writes = 0;
};

// Feeds one script of keys to set_clock and returns what can be seen afterwards. A Hang is
// swallowed here, so callers tell a refusal from a finished setting by whether clock has a value.
Outcome set_clock_with(std::string_view keys)
{
    Scenario s;
    s.limit(3000).type(keys);
    // The alarm registers start out nonzero so that the zeros expected later prove that the
    // setting wrote them.
    for (int alarm : {1, 3, 5}) s.machine.chip().poke(alarm, 0x11);
    Outcome out;
    try {
        s.run([&](platform::Machine& m) {
            console::Console console(m);
            cmos::Chip chip(m);
            cfgvault::set_clock(console, chip);
            std::array<uint8_t, 10> clock{};
            for (int reg = 0; reg < 10; ++reg) clock[static_cast<size_t>(reg)] = s.machine.chip().peek(reg);
            // Assigned only once set_clock has returned, and before exit_program ends the run. A
            // run that hangs inside set_clock never gets here and leaves the clock empty.
            out.clock = clock;
            m.exit_program(0);
        });
    } catch (const kit_test::Hang&) {
    }
    out.screen = s.screen();
    // Counts writes to every port, not just the chip's, so a refused entry that expects 0 must
    // have written to none at all.
    for (const TraceEntry& entry : s.machine.probe().trace())
        if (entry.kind == TraceEntry::Kind::port_write) ++out.port_writes;
    return out;
}

// Unlike set_clock_with, this lets a Hang reach the caller, so a test can expect it and then look
// at the screen where the routine stopped.
void run_set_clock(Scenario& s)
{
    s.run([](platform::Machine& m) {
        console::Console console(m);
        cmos::Chip chip(m);
        cfgvault::set_clock(console, chip);
        m.exit_program(0);
    });
}

struct FieldCase {
    const char* time;
    const char* date;
    // hours, minutes, seconds, month, day, year as written; none: refused
    std::optional<std::array<uint8_t, 6>> written;
};

// The typed text must match the value digit for digit, with some latitude. "+5" is two characters
// worth 5 and passes as 0x05, but "7:05:00" fails because its first two characters are "7:" and
// not "07". Missing seconds count as zero, yet a lone "5" for them is refused.
const FieldCase field_cases[] = {
    {"23:59:59", "12/31/99", {{0x23, 0x59, 0x59, 0x12, 0x31, 0x99}}},
    {"00:00:00", "01/01/00", {{0x00, 0x00, 0x00, 0x01, 0x01, 0x00}}},
    {"12:30", "01/31/89", {{0x12, 0x30, 0x00, 0x01, 0x31, 0x89}}}, // no seconds
    {"12:00:00", "02/29/00", {{0x12, 0x00, 0x00, 0x02, 0x29, 0x00}}}, // 2000 is a leap year
    {"12:00:00", "02/29/96", {{0x12, 0x00, 0x00, 0x02, 0x29, 0x96}}},
    {"12:00:00", "04/30/26", {{0x12, 0x00, 0x00, 0x04, 0x30, 0x26}}},
    // Each field in range, but no such day.
    {"12:00:00", "02/30/26", std::nullopt},
    {"12:00:00", "02/29/26", std::nullopt},
    {"12:00:00", "02/29/89", std::nullopt},
    {"12:00:00", "04/31/26", std::nullopt},
    {"12:00:00", "11/31/79", std::nullopt},
    {"+5:07:08", "06/+7/90", {{0x05, 0x07, 0x08, 0x06, 0x07, 0x90}}},
    {"  10:11:12", "  03/04/05", {{0x10, 0x11, 0x12, 0x03, 0x04, 0x05}}}, // positions count after the blanks
    {"24:00:00", "01/01/90", std::nullopt},
    {"23:60:00", "01/01/90", std::nullopt},
    {"23:59:60", "01/01/90", std::nullopt},
    {"12:00:00", "00/15/90", std::nullopt},
    {"12:00:00", "13/01/90", std::nullopt},
    {"12:00:00", "12/00/90", std::nullopt},
    {"12:00:00", "12/32/90", std::nullopt},
    {"-1:00:00", "01/01/90", std::nullopt},
    {"00:-1:00", "01/01/90", std::nullopt},
    {"00:00:-1", "01/01/90", std::nullopt},
    {"12:00:00", "-1/01/90", std::nullopt},
    {"12:00:00", "01/-1/90", std::nullopt},
    {"12:00:00", "01/01/-1", std::nullopt},
    // In range, but the characters are not the value's two digits.
    {"7:05:00", "01/01/90", std::nullopt},
    {"12:30:5", "01/01/90", std::nullopt},
    {"12:00:00", "1/01/90", std::nullopt},
};

} // namespace

TEST(ClockSetting, FieldsAreAcceptedOnlyInRangeAndAsTheirOwnDigits)
{
    for (const FieldCase& c : field_cases) {
        SCOPED_TRACE(std::string(c.time) + " " + c.date);
        Outcome out = set_clock_with(std::string(c.time) + "\r" + c.date + "\r");
        if (!c.written) {
            EXPECT_FALSE(out.clock);
            EXPECT_EQ(out.screen[2], range_error_1);
            EXPECT_EQ(out.screen[3], range_error_2);
            EXPECT_EQ(out.screen[5], press_any_key);
            EXPECT_EQ(out.port_writes, 0); // the chip is not touched
            continue;
        }
        // ASSERT leaves the whole test on failure, which keeps the dereference below from reading
        // an empty optional; the remaining cases are then not run.
        ASSERT_TRUE(out.clock);
        const auto& clock = *out.clock;
        const auto& w = *c.written;
        // The order in w is that of the prompt, month before day, while the chip keeps the day in
        // register 7 and the month in 8. For 12/31/99 that means register 8 is 0x12 and register 7
        // is 0x31.
        EXPECT_EQ(clock[4], w[0]);
        EXPECT_EQ(clock[2], w[1]);
        EXPECT_EQ(clock[0], w[2]);
        EXPECT_EQ(clock[8], w[3]);
        EXPECT_EQ(clock[7], w[4]);
        EXPECT_EQ(clock[9], w[5]);
        EXPECT_EQ(clock[1], 0);
        EXPECT_EQ(clock[3], 0);
        EXPECT_EQ(clock[5], 0);
    }
}

TEST(ClockSetting, ScreenAndPromptsAsShown)
{
    Scenario s;
    s.limit(1000).type("23:59:59\r");
    // Only the time is typed, so the routine stops at the date prompt and the Hang is the expected
    // end. The screen is then read as it stood while waiting.
    EXPECT_THROW(run_set_clock(s), kit_test::Hang);
    EXPECT_EQ(s.trimmed_row(1), "");
    EXPECT_EQ(s.trimmed_row(2), "");
    EXPECT_EQ(s.trimmed_row(3), "     CMOS Clock Setting Routine");
    EXPECT_EQ(s.trimmed_row(4), "");
    EXPECT_EQ(s.trimmed_row(5), "     Please enter the following information in the format specified:");
    EXPECT_EQ(s.trimmed_row(6), "");
    EXPECT_EQ(s.trimmed_row(7), "     Time in 24 hour format (HH:MM:SS)? 23:59:59");
    EXPECT_EQ(s.trimmed_row(8), "");
    // Compared untrimmed over exactly 47 characters, the prompt's length with its final blank,
    // which trimmed_row would drop.
    EXPECT_EQ(s.row(9).substr(0, 47), "     Date in month-day-year format (MM/DD/YY)? ");
}

TEST(ClockSetting, CommaIsRefusedByTheEntryBeforeAnyFieldIsLookedAt)
{
    Scenario s;
    s.limit(1000).type("12,30,00\r");
    EXPECT_THROW(run_set_clock(s), kit_test::Hang);
    EXPECT_EQ(s.trimmed_row(7), "     Time in 24 hour format (HH:MM:SS)? 12,30,00");
    // The refusal leads straight back to the time prompt, without the range-error screen and
    // without asking for a date. Row 9 is an empty prompt because no keys are left.
    EXPECT_EQ(s.trimmed_row(8), "Redo from start");
    EXPECT_EQ(s.trimmed_row(9), "     Time in 24 hour format (HH:MM:SS)?");
}

TEST(ClockSetting, AfterAnOutOfRangeDateBothEntriesAreAskedAgain)
{
    Scenario s;
    // Were only the date asked again, the second time would be read as a
    // date and refused, and the setting would never end.
    s.type("12:00:00\r13/01/90\r").type(platform::sim::keystroke::f1).type("23:58:57\r11/30/98\r");
    run_set_clock(s);
    // The second entry differs from the first in each value checked here, so leftovers of 12:00 or
    // of year 90 could not pass.
    EXPECT_EQ(s.machine.chip().peek(4), 0x23);
    EXPECT_EQ(s.machine.chip().peek(2), 0x58);
    EXPECT_EQ(s.machine.chip().peek(8), 0x11);
    EXPECT_EQ(s.machine.chip().peek(9), 0x98);
}

TEST(ClockSetting, WritesTheTimeTheDateTheCenturyAndTheWeekdayUnderOneHold)
{
    // A two-digit year stands for 1980 to 2079: 80 to 99 belong to the 1900s, 00 to 79 to the
    // 2000s. The century byte must follow the typed date even when 32h held the other valid
    // century, so 12/31/79 over 19h has to leave 20h.
    struct Case {
        const char* date;
        uint8_t century_before;
        std::optional<uint8_t> century_written; // none: register 32h is left alone
        uint8_t weekday;                        // 1 = Sunday
    } cases[] = {
        {"12/31/99", 0x19, 0x19, 6}, // a Friday
        {"12/21/26", 0x19, 0x20, 2}, // a Monday
        {"01/01/00", 0x19, 0x20, 7}, // 2000, a Saturday
        {"02/29/80", 0x20, 0x19, 6}, // the range's first leap day, a Friday
        {"03/01/00", 0x20, 0x20, 4}, // after 2000's leap day, a Wednesday
        {"12/31/79", 0x19, 0x20, 1}, // 2079, its last day, a Sunday
        {"02/28/89", 0x20, 0x19, 3}, // a Tuesday
        // Not a century the AT would hold: other data, kept as it is.
        {"12/21/26", 0x00, std::nullopt, 2},
        {"12/21/26", 0x21, std::nullopt, 2},
        {"12/21/26", 0xA5, std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " over 32h = " + std::to_string(c.century_before));
        Scenario s;
        s.machine.chip().poke(cmos_reg::century, c.century_before);
        s.type(std::string("23:59:59\r") + c.date + "\r");
        run_set_clock(s);
        kit_test::ChipHold hold = kit_test::chip_hold_of(s.machine);
        // Packs two digit characters into one BCD byte: "31" gives 3 << 4 | 1 = 0x31. The offsets
        // 0, 3 and 6 into the date pick MM, DD and YY, so these dates must keep two digits for
        // each field.
        auto bcd = [](const char* two) { return static_cast<uint8_t>((two[0] - '0') << 4 | (two[1] - '0')); };
        std::map<int, uint8_t> expected{{0, 0x59}, {2, 0x59}, {4, 0x23}, {7, bcd(c.date + 3)}, {8, bcd(c.date)},
                                        {9, bcd(c.date + 6)}, {1, 0}, {3, 0}, {5, 0}, {6, c.weekday}};
        if (c.century_written) expected[cmos_reg::century] = *c.century_written;
        EXPECT_EQ(hold.holds, 1);
        EXPECT_EQ(hold.b_held, 0x82);
        EXPECT_EQ(hold.b_after, 0x02);
        // The maps are compared whole, so a register written beyond the expected ones fails as
        // well. That is what catches a write to 32h in the cases where it must be left alone.
        EXPECT_EQ(hold.written, expected);
        EXPECT_TRUE(hold.read.count(cmos_reg::century)); // read to see whether it holds a century
        EXPECT_TRUE(hold.touched_outside.empty());
        EXPECT_TRUE(hold.only_chip_inside);
        EXPECT_EQ(s.machine.chip().peek(cmos_reg::century), c.century_written.value_or(c.century_before));
    }
}

TEST(ClockSetting, TheChipRunsOnFromTheTypedTime)
{
    Scenario s;
    s.type("23:59:59\r12/31/99\r");
    run_set_clock(s);
    // One second carries through every field, from 23:59:59 on 12/31/99 to 00:00:00 on 01/01/00.
    // The chip counts only while SET is clear, so this also shows that the hold was released.
    s.machine.advance_microseconds(1'000'000);
    auto& chip = s.machine.chip();
    EXPECT_EQ(chip.peek(cmos_reg::register_b), 0x02);
    EXPECT_EQ(chip.peek(4), 0x00);
    EXPECT_EQ(chip.peek(2), 0x00);
    EXPECT_EQ(chip.peek(0), 0x00);
    EXPECT_EQ(chip.peek(8), 0x01);
    EXPECT_EQ(chip.peek(7), 0x01);
    EXPECT_EQ(chip.peek(9), 0x00);
}

// The whole program, key 4 from the menu, so the DOS executable reads the
// same dates (tests/cpu runs this file's ClockSettingInCfgvault cases on it).
TEST(ClockSettingInCfgvault, AFourDigitYearSetsThatYearOrIsRefused)
{
    // With four digits the year is taken as written and must lie in 1980 to 2079. So 1979 is
    // refused here, although a two-digit 79 is accepted and means 2079. Three or five digits are
    // refused too, rather than cut down to the first two.
    struct Case {
        const char* date;
        uint8_t century_before;
        // register 9 and 32h after, and the weekday; none: the range-error screen
        std::optional<std::array<uint8_t, 3>> written;
    } cases[] = {
        {"12/21/2026", 0x19, {{0x26, 0x20, 2}}},
        {"12/31/1999", 0x20, {{0x99, 0x19, 6}}},
        {"01/01/1980", 0x20, {{0x80, 0x19, 3}}},
        {"12/31/2079", 0x19, {{0x79, 0x20, 1}}},
        {"12/21/2026", 0x00, {{0x26, 0x00, 2}}}, // not a century: left alone
        {"12/21/26", 0x19, {{0x26, 0x20, 2}}},   // two digits, as ever
        {"12/21/26/7", 0x19, {{0x26, 0x20, 2}}}, // nothing after them is read but a digit
        {"01/01/2080", 0x20, std::nullopt},
        {"01/01/1979", 0x19, std::nullopt},
        {"12/21/0026", 0x20, std::nullopt},
        {"12/21/263", 0x20, std::nullopt},
        {"12/21/202", 0x20, std::nullopt},
        {"12/21/20265", 0x20, std::nullopt},
        {"02/30/2026", 0x20, std::nullopt},
        {"02/29/2000", 0x19, {{0x00, 0x20, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        Scenario s;
        s.machine.chip().poke(cmos_reg::century, c.century_before);
        // 55h is the year of none of the cases, so finding it again after a refusal shows that
        // register 9 was not written.
        s.machine.chip().poke(9, 0x55);
        std::string entry_row;
        std::vector<std::string> screen;
        uint8_t year_then = 0, century_then = 0;
        s.type(std::string("4") + "12:00:00\r" + c.date).when_taken([&](SimMachine&) { entry_row = s.trimmed_row(9); });
        // The screen and both registers are captured at this point because later keys change them:
        // after a refusal the script goes on to set 01/01/90, which would put 0x90 in register 9.
        s.type("\r").when_taken([&](SimMachine& m) {
            screen = s.screen();
            year_then = m.chip().peek(9);
            century_then = m.chip().peek(cmos_reg::century);
        });
        // After a refusal the routine does not return to the menu until a valid entry is made. F1
        // answers the "Press any key" screen, and without the good time and date the final "5"
        // would not reach the menu.
        if (!c.written) s.type(platform::sim::keystroke::f1).type("12:00:00\r01/01/90\r"); // then a date that ends it
        s.type("5");
        EXPECT_EQ(s.run(kit_test::Program{"CFGVAULT", [](platform::Machine& m) { cfgvault::run(m); }}), 0);
        EXPECT_EQ(entry_row, "     Date in month-day-year format (MM/DD/YY)? " + std::string(c.date));
        if (!c.written) {
            EXPECT_EQ(screen[2], range_error_1);
            EXPECT_EQ(screen[3], range_error_2);
            EXPECT_EQ(year_then, 0x55);
            EXPECT_EQ(century_then, c.century_before);
            continue;
        }
        EXPECT_EQ(year_then, (*c.written)[0]);
        EXPECT_EQ(century_then, (*c.written)[1]);
        // Read after the program has ended, which is sound only for accepted dates: a refused case
        // has set a second date by now and has already left the loop body through continue.
        EXPECT_EQ(s.machine.chip().peek(6), (*c.written)[2]);
    }
}
