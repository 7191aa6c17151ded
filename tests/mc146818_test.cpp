/*
 * Runs a simulated clock chip for exact numbers of microseconds and checks the time registers, the
 * flags of register C, the update-in-progress bit and the effects of SET and the divider bits.
 * State is mostly placed with poke and looked at with peek, while write_index, write_data and
 * read_data take the path a program uses, side effects included: reading register C that way
 * clears it. Timing tests stop one microsecond before an event, look, and then run one more. The
 * flag tests start from quiet_chip, so that a periodic flag does not mix with the flag under test.
 */
#include <gtest/gtest.h>

#include "platform/sim/mc146818.h"

using platform::sim::Mc146818;
namespace cmos_reg = platform::cmos_reg;

namespace {

// Raw register bytes. b gives the data mode and so decides what the others mean: bit 2 selects
// binary over BCD, bit 1 selects 24-hour over 12-hour counting, and bit 7 is SET.
struct Clock {
    uint8_t b, seconds, minutes, hours, day, month, year;
};

Mc146818 chip_at(const Clock& c)
{
    Mc146818 chip;
    chip.poke(cmos_reg::register_b, c.b);
    chip.poke(cmos_reg::seconds, c.seconds);
    chip.poke(cmos_reg::minutes, c.minutes);
    chip.poke(cmos_reg::hours, c.hours);
    chip.poke(cmos_reg::day_of_month, c.day);
    chip.poke(cmos_reg::month, c.month);
    chip.poke(cmos_reg::year, c.year);
    return chip;
}

Clock clock_of(const Mc146818& chip)
{
    return {chip.peek(cmos_reg::register_b), chip.peek(cmos_reg::seconds), chip.peek(cmos_reg::minutes),
            chip.peek(cmos_reg::hours),      chip.peek(cmos_reg::day_of_month), chip.peek(cmos_reg::month),
            chip.peek(cmos_reg::year)};
}

bool operator==(const Clock& a, const Clock& b)
{
    return a.b == b.b && a.seconds == b.seconds && a.minutes == b.minutes && a.hours == b.hours && a.day == b.day &&
           a.month == b.month && a.year == b.year;
}

} // namespace

TEST(Mc146818, OneSecondCarriesThroughEveryFieldInEachDataMode)
{
    // In 12-hour mode bit 7 of the hours marks PM. 91h is 11 PM and turns into 12h, midnight, so
    // the day goes from 10h to 11h; 11h turns into 92h, noon, and the day stays. In binary 8Ch is
    // 12 PM and is followed by 81h, 1 PM.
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
        // Exactly one update period, so the fields move by a single second, or not at all in the
        // case with SET.
        chip.run_for(1'000'000);
        EXPECT_TRUE(clock_of(chip) == c.after) << c.what;
    }
}

TEST(Mc146818, StatusRegistersFollowTheDatasheet)
{
    Mc146818 chip;
    for (uint8_t reg : {cmos_reg::register_c, cmos_reg::register_d}) {
        uint8_t before = chip.peek(reg);
        chip.write_index(reg);
        chip.write_data(0x5A);
        EXPECT_EQ(chip.peek(reg), before) << "read-only register " << int(reg);
    }
    // The write goes in apart from bit 7, so A6h reads back as 26h.
    chip.write_index(cmos_reg::register_a);
    chip.write_data(0xA6); // the update bit cannot be written
    EXPECT_EQ(chip.read_data(), 0x26);
    // 8Dh loses its top bits and selects register 0Dh.
    chip.write_index(0x80 | cmos_reg::register_d); // the index has six bits
    EXPECT_EQ(chip.read_data() & cmos_reg::d_valid_ram_and_time, cmos_reg::d_valid_ram_and_time);
}

TEST(Mc146818, StartsWithAConsistentSetupAndLosesItWithTheBattery)
{
    Mc146818 chip;
    unsigned sum = 0;
    // The checksum of 10h to 2Dh is stored high byte first, in 2Eh and then 2Fh. The memory size
    // below is stored the other way round: 640 is 0280h, with 80h in 15h and 02h in 16h.
    for (int reg = 0x10; reg <= 0x2D; ++reg) sum += chip.peek(reg);
    EXPECT_EQ(chip.peek(0x2E) << 8 | chip.peek(0x2F), sum);
    EXPECT_EQ(chip.peek(0x15) | chip.peek(0x16) << 8, 640); // base memory in KB

    // Losing the battery clears the valid bit in register D, sets the power-loss bit in the
    // diagnostic byte and zeroes the registers from 10h up. Bringing it back resets the two bits
    // but not the contents.
    chip.set_battery(false);
    EXPECT_EQ(chip.peek(cmos_reg::register_d) & 0x80, 0);
    EXPECT_EQ(chip.peek(cmos_reg::diagnostic_status) & 0x80, 0x80);
    for (int reg = 0x10; reg < 64; ++reg) EXPECT_EQ(chip.peek(reg), 0) << reg;

    chip.set_battery(true);
    EXPECT_EQ(chip.peek(cmos_reg::register_d) & 0x80, 0x80);
    EXPECT_EQ(chip.peek(cmos_reg::diagnostic_status) & 0x80, 0);
    EXPECT_EQ(chip.peek(0x15), 0); // what was lost stays lost
}

namespace {

constexpr uint8_t uf = cmos_reg::c_update_ended;
constexpr uint8_t af = cmos_reg::c_alarm;
constexpr uint8_t pf = cmos_reg::c_periodic;
constexpr uint8_t irqf = cmos_reg::c_interrupt;

// A chip with no periodic rate, so that only the flag under test can rise.
Mc146818 quiet_chip(uint8_t b = 0x02)
{
    Mc146818 chip;
    // 20h keeps the divider running and sets the rate bits to 0, which turns the periodic flag
    // off.
    chip.poke(cmos_reg::register_a, 0x20);
    chip.poke(cmos_reg::register_b, b);
    chip.poke(cmos_reg::register_c, 0);
    return chip;
}

// Reads through the index and data ports, which clears the flags, so a second call shows what has
// risen since the first. Use peek to look without clearing.
uint8_t read_c(Mc146818& chip)
{
    chip.write_index(cmos_reg::register_c);
    return chip.read_data();
}

} // namespace

TEST(Mc146818, UpdateEndedFlagComesWithEachUpdateAndNeverWhileSetHolds)
{
    Mc146818 chip = quiet_chip();
    chip.run_for(999'999);
    EXPECT_EQ(chip.peek(cmos_reg::register_c), 0);
    chip.run_for(1);
    // peek leaves the flag standing; the port read on the next line still finds it.
    EXPECT_EQ(chip.peek(cmos_reg::register_c), uf);
    EXPECT_EQ(read_c(chip), uf);
    EXPECT_EQ(read_c(chip), 0) << "one read clears the flags";

    Mc146818 held = quiet_chip(0x82);
    held.run_for(5'000'000);
    EXPECT_EQ(held.peek(cmos_reg::register_c), 0);
    EXPECT_EQ(held.peek(cmos_reg::seconds), 0x00) << "no update cycle ran";
}

TEST(Mc146818, AlarmFlagOnAMatchIncludingDontCareValues)
{
    // An alarm byte from C0h to FFh matches any value of its field. With 00h, 31h and FFh the
    // alarm falls at second 0 of minute 31 in any hour, which 60 seconds from 12:30:00 just reach.
    // The fields must match together, so C0h in the seconds does not help when the minute is
    // wrong.
    struct Case {
        const char* what;
        uint8_t alarm_seconds, alarm_minutes, alarm_hours;
        uint64_t seconds_run; // from 12:30:00
        bool alarm;
    } cases[] = {
        {"exact time", 0x05, 0x30, 0x12, 5, true},
        {"passed earlier in the run", 0x05, 0x30, 0x12, 9, true},
        {"not reached yet", 0x05, 0x30, 0x12, 4, false},
        {"other hour", 0x05, 0x30, 0x13, 60, false},
        {"every second", 0xC0, 0xFF, 0xC3, 1, true},
        {"every hour at :31:00", 0x00, 0x31, 0xFF, 60, true},
        {"C0h on the seconds only, wrong minute", 0xC0, 0x45, 0x12, 60, false},
        {"a day's catch-up passes any time of day", 0x00, 0x00, 0x03, 86'400, true},
    };
    for (const Case& c : cases) {
        Mc146818 chip = quiet_chip();
        chip.poke(cmos_reg::seconds_alarm, c.alarm_seconds);
        chip.poke(cmos_reg::minutes_alarm, c.alarm_minutes);
        chip.poke(cmos_reg::hours_alarm, c.alarm_hours);
        // The whole span is one call, so the chip has to notice an alarm time it passes on the way
        // and not just the time it ends on: the exact-time alarm at second 5 still counts after 9
        // seconds.
        chip.run_for(c.seconds_run * 1'000'000);
        // UF is expected in each case because the runs last at least a second.
        EXPECT_EQ(chip.peek(cmos_reg::register_c), c.alarm ? uf | af : uf) << c.what;
    }
}

TEST(Mc146818, PeriodicFlagAtTheRateOfRegisterA)
{
    // Periods that are no whole number of microseconds round up: 32 cycles of 32768 Hz take
    // 976.56, so the flag is there at 977, and 128 cycles take 3906.25, so it is there at 3907.
    struct Case {
        uint8_t a;
        uint64_t first_microseconds; // the flag is clear before this, set at it
    } cases[] = {
        {0x26, 977},    // 1024 Hz: 32 cycles of 32.768 kHz
        {0x2F, 500'000}, // 2 Hz
        {0x21, 3'907},  // rate 1 repeats rate 8: 256 Hz
    };
    for (const Case& c : cases) {
        Mc146818 chip = quiet_chip();
        chip.poke(cmos_reg::register_a, c.a);
        // The runs end at half a second or sooner, before the first update, so register C can be
        // compared with the periodic flag alone.
        chip.run_for(c.first_microseconds - 1);
        EXPECT_EQ(chip.peek(cmos_reg::register_c), 0) << int(c.a);
        chip.run_for(1);
        EXPECT_EQ(read_c(chip), pf) << int(c.a);
        EXPECT_EQ(read_c(chip), 0) << int(c.a);
    }
    Mc146818 held = quiet_chip(0x82); // the divider runs on while SET holds
    held.poke(cmos_reg::register_a, 0x26);
    held.run_for(2'000);
    EXPECT_EQ(held.peek(cmos_reg::register_c), pf);
}

TEST(Mc146818, InterruptFlagWhenASetFlagIsEnabled)
{
    // The alarm is enabled but does not go off. UF rises with its own enable bit clear, and that
    // must not raise the interrupt flag.
    Mc146818 chip = quiet_chip(0x02 | cmos_reg::b_alarm_enable);
    chip.run_for(1'000'000); // UF, whose enable bit is clear
    EXPECT_EQ(chip.peek(cmos_reg::register_c), uf);
    chip.write_index(cmos_reg::register_b);
    // Enabling a flag that is already up raises the interrupt flag at once, without waiting for
    // another update.
    chip.write_data(0x02 | cmos_reg::b_update_enable);
    EXPECT_EQ(chip.peek(cmos_reg::register_c), irqf | uf);
    EXPECT_EQ(read_c(chip), irqf | uf);
    EXPECT_EQ(chip.peek(cmos_reg::register_c), 0);

    Mc146818 periodic = quiet_chip(0x02 | cmos_reg::b_periodic_enable);
    periodic.poke(cmos_reg::register_a, 0x26);
    periodic.run_for(1'000'000);
    EXPECT_EQ(read_c(periodic), irqf | pf | uf);
}

// The update cycle, SET and the divider, from the datasheet; the vectors of
// QEMU's rtc-test translated to microseconds where it has one.
namespace {

bool update_in_progress(Mc146818& chip)
{
    chip.write_index(cmos_reg::register_a);
    return (chip.read_data() & cmos_reg::a_update_in_progress) != 0;
}

void write(Mc146818& chip, uint8_t reg, uint8_t value)
{
    chip.write_index(reg);
    chip.write_data(value);
}

// How long UIP stays set. The update cycle ends on the full second, so the bit rises this long
// before it.
constexpr uint64_t uip_microseconds = Mc146818::update_lead_microseconds + Mc146818::update_cycle_microseconds;

} // namespace

TEST(Mc146818, UipCoversTheLast244UsBeforeTheUpdateCycleAndTheCycleItself)
{
    Mc146818 chip = quiet_chip();
    chip.run_for(1'000'000 - uip_microseconds - 1);
    EXPECT_FALSE(update_in_progress(chip));
    chip.run_for(1);
    EXPECT_TRUE(update_in_progress(chip));
    // The run now stands at 999'999 microseconds, the last one of the window.
    chip.run_for(uip_microseconds - 1);
    EXPECT_TRUE(update_in_progress(chip));
    EXPECT_EQ(chip.peek(cmos_reg::seconds), 0x00) << "the time registers change at the cycle's end";
    EXPECT_EQ(chip.peek(cmos_reg::register_c), 0);
    chip.run_for(1);
    EXPECT_FALSE(update_in_progress(chip));
    EXPECT_EQ(chip.peek(cmos_reg::seconds), 0x01);
    EXPECT_EQ(chip.peek(cmos_reg::register_c), uf);
}

// rtc-test's register_b_set_flag, with UIP looked at inside the window.
TEST(Mc146818, SetHoldsOffUipAndTheUpdatesAndClearsUie)
{
    Mc146818 chip = quiet_chip();
    // SET and UIE go in with one write, and SET wins: the register reads back without UIE.
    write(chip, cmos_reg::register_b, 0x02 | cmos_reg::b_set | cmos_reg::b_update_enable);
    EXPECT_EQ(chip.peek(cmos_reg::register_b), 0x02 | cmos_reg::b_set) << "SET clears UIE";
    write(chip, cmos_reg::seconds, 0x58);
    // Stops in the middle of what would be the UIP window. The next run goes past the full second,
    // where the update would have ended.
    chip.run_for(1'000'000 - uip_microseconds / 2);
    EXPECT_FALSE(update_in_progress(chip)) << "no UIP while SET holds";
    chip.run_for(uip_microseconds);
    EXPECT_EQ(chip.peek(cmos_reg::seconds), 0x58);
    EXPECT_EQ(chip.peek(cmos_reg::register_c), 0);
    write(chip, cmos_reg::register_b, 0x02);
    EXPECT_EQ(chip.peek(cmos_reg::seconds), 0x58) << "the time held is lost, not made up";
    // The divider kept its phase under SET, so this second holds just one update and 58h becomes
    // 59h.
    chip.run_for(1'000'000);
    EXPECT_EQ(chip.peek(cmos_reg::seconds), 0x59);

    Mc146818 busy = quiet_chip(); // SET written inside the window takes UIP down with it
    // 100 microseconds before the full second lies inside the 244 of the lead alone, so UIP is up
    // whatever the cycle's length.
    busy.run_for(1'000'000 - 100);
    ASSERT_TRUE(update_in_progress(busy));
    write(busy, cmos_reg::register_b, 0x82);
    EXPECT_FALSE(update_in_progress(busy));
}

// rtc-test's divider_reset: QEMU ends the first update at 500 ms; the
// datasheet begins it there, so the seconds change a cycle later.
TEST(Mc146818, DividerHeldInResetStandsAndItsFirstUpdateBeginsHalfASecondAfterTheRelease)
{
    // Divider bits 111 and 110 both hold the chain in reset.
    for (uint8_t reset : {0x76, 0x66}) {
        Mc146818 chip = quiet_chip();
        chip.run_for(300'000); // the release, not the old phase, places the update
        write(chip, cmos_reg::register_a, reset);
        write(chip, cmos_reg::seconds, 0x58);
        (void)read_c(chip);
        chip.run_for(5'000'000);
        EXPECT_EQ(chip.peek(cmos_reg::seconds), 0x58) << int(reset);
        EXPECT_EQ(chip.peek(cmos_reg::register_c), 0) << "no update, no periodic flag: " << int(reset);
        EXPECT_FALSE(update_in_progress(chip));

        write(chip, cmos_reg::register_a, 0x26);
        // The first update cycle begins 500'000 microseconds after the release, and UIP leads it
        // as it does any other, so it rises that much earlier.
        chip.run_for(500'000 - Mc146818::update_lead_microseconds - 1);
        EXPECT_FALSE(update_in_progress(chip)) << int(reset);
        chip.run_for(1);
        EXPECT_TRUE(update_in_progress(chip)) << int(reset);
        // Up to one microsecond before the cycle's end, which is at 500'000 plus the cycle's
        // length after the release. The seconds change there and not where the cycle begins.
        chip.run_for(Mc146818::update_lead_microseconds + Mc146818::update_cycle_microseconds - 1);
        EXPECT_EQ(chip.peek(cmos_reg::seconds), 0x58) << int(reset);
        chip.run_for(1);
        EXPECT_FALSE(update_in_progress(chip)) << int(reset);
        EXPECT_EQ(chip.peek(cmos_reg::seconds), 0x59) << int(reset);
        chip.run_for(1'000'000);
        EXPECT_EQ(chip.peek(cmos_reg::seconds), 0x00) << "then once a second: " << int(reset);
    }
}

TEST(Mc146818, DividerSettingsSelectRunningStoppedOrReset)
{
    // Bits 4 to 6 are the divider setting. The rate bits stay at 6 throughout, so a running chain
    // must show the periodic flag along with UF, and a stopped one neither.
    struct Case {
        uint8_t a;
        bool runs;
    } cases[] = {
        {0x06, true}, {0x16, true}, {0x26, true}, // 000 and 001 run as 010 does, as in QEMU
        {0x36, false}, {0x46, false}, {0x56, false}, {0x66, false}, {0x76, false},
    };
    for (const Case& c : cases) {
        Mc146818 chip = quiet_chip();
        write(chip, cmos_reg::register_a, c.a);
        chip.run_for(3'000'000);
        EXPECT_EQ(chip.peek(cmos_reg::seconds), c.runs ? 0x03 : 0x00) << int(c.a);
        EXPECT_EQ(chip.peek(cmos_reg::register_c), c.runs ? uf | pf : 0) << int(c.a);
    }
    // A stopped chain goes on where it stood, not from a reset.
    Mc146818 chip = quiet_chip();
    chip.run_for(400'000);
    write(chip, cmos_reg::register_a, 0x36);
    chip.run_for(10'000'000);
    write(chip, cmos_reg::register_a, 0x26);
    // 400'000 before the stop and 599'999 after it make 999'999; the ten seconds in between do not
    // count.
    chip.run_for(599'999);
    EXPECT_EQ(chip.peek(cmos_reg::seconds), 0x00);
    chip.run_for(1);
    EXPECT_EQ(chip.peek(cmos_reg::seconds), 0x01);
}

// rtc-test's periodic_timer: 50 times 8 Hz then 2 Hz, each rate written
// just after a flag; each new period counts from that flag: 31.25 s.
TEST(Mc146818, PeriodRestartsFromTheLastFlagWhenTheRateChanges)
{
    constexpr uint8_t eight_hz = 0x0D, two_hz = 0x0F; // DV 000, as QEMU's test writes them
    constexpr uint64_t step = 100;
    Mc146818 chip = quiet_chip();
    write(chip, cmos_reg::register_a, eight_hz);
    uint64_t elapsed = 0;
    // Runs in small steps until the periodic flag shows and adds the time to elapsed. read_c
    // clears the flag, so the next wait needs a new one; UF may come with it and is masked out.
    // The limit of 2 s is four periods of the slower rate, so a missing flag ends in a failure and
    // not in an endless loop.
    auto wait_flag = [&] {
        for (uint64_t waited = 0; waited < 2'000'000; waited += step) {
            chip.run_for(step);
            elapsed += step;
            if (read_c(chip) & pf) return;
        }
        ADD_FAILURE() << "no periodic flag in 2 s";
    };
    // The first wait puts the start of the measurement on a flag.
    wait_flag();
    uint64_t start = elapsed;
    for (int round = 0; round < 50; ++round) {
        write(chip, cmos_reg::register_a, eight_hz);
        wait_flag();
        write(chip, cmos_reg::register_a, two_hz);
        wait_flag();
    }
    // A round takes 0.125 s and then 0.5 s, so 50 make 31.25 s. If the flags kept to a fixed grid,
    // the 2 Hz flag would come 0.375 s after the 8 Hz one and the total would be about 25 s, well
    // outside the tolerance.
    EXPECT_NEAR(static_cast<double>(elapsed - start) / 1e6, 50 * (0.125 + 0.5), 0.5);
}
