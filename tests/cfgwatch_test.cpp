/*
 * Runs cfgwatch in a simulated machine and checks its screen, its tones, its exit code and, from
 * the machine's trace, the order of its port and file accesses. Each run gets a fresh Scenario,
 * staged first; run_watch then clears the trace, so that the staging does not count as the
 * program's work. A report waits for a key press, which tests stage at key_tick unless the wait
 * itself is in question, while an all-clear run ends at once. Tables of cases carry their staging
 * or their edits of the image as functions, and the expected screens are read from fixtures. One
 * test calls read_settings with no machine at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/cmos_registers.h"
#include "platform/ports.h"
#include "platform/sim/keystrokes.h"
#include "platform/term/cp437.h"
#include "tests/support/sim_harness.h"
#include "watch/cfgwatch.h"
#include "watch/switches.h"

using kit_test::Scenario;
using platform::sim::SimMachine;
using platform::sim::TraceEntry;

namespace {

namespace cmos_reg = platform::cmos_reg;
namespace port = platform::port;
// The longest alarm is eight tones of 5 ticks, 40 in all, so a key at this tick falls into the
// wait and not into the tones.
constexpr uint32_t key_tick = 200; // long after every alarm has started its last tone

// The program only needs to see that a key was pressed; it leaves the keystroke in the buffer,
// where the tests count it.
const platform::KeystrokeWord key_x = platform::sim::keystroke::for_character('x').value();

// The trace then holds the program's own accesses only.
int run_watch(Scenario& s)
{
    s.machine.probe().clear_trace();
    return s.run(kit_test::Program{"CFGWATCH", [](platform::Machine& m) { cfgwatch::run(m); }});
}

// The image file as a save writes it: one number a line, CR LF.
std::string image_text(const std::vector<int>& numbers)
{
    std::string text;
    for (int n : numbers) text += std::to_string(n) + "\r\n";
    return text;
}

// What a save of the chip as it stands now would hold.
std::vector<int> chip_numbers(SimMachine& m)
{
    std::vector<int> numbers;
    for (int reg = 0; reg < 64; ++reg) numbers.push_back(m.chip().peek(reg));
    return numbers;
}

// Text on the screen before the program starts, at row (from 0), column 0.
void put_text(SimMachine& m, uint8_t row, std::string_view text)
{
    // The cursor is set for each character in turn, so a test that needs it elsewhere at the start
    // must set it after this call.
    for (size_t i = 0; i < text.size(); ++i) {
        m.set_cursor({row, static_cast<uint8_t>(i)});
        m.write_character(static_cast<uint8_t>(text[i]));
    }
}

// A snapshot: registers poked before this call go into the file, those poked later do not.
void save_chip(Scenario& s) { s.write_file("conf.sav", image_text(chip_numbers(s.machine))); }

std::vector<std::string> fixture(const std::string& name) { return kit_test::fixture_lines("cfgwatch/" + name + ".txt"); }

// Rows first to first + count - 1, trimmed.
std::vector<std::string> rows(const Scenario& s, int first, int count)
{
    std::vector<std::string> out;
    for (int r = first; r < first + count; ++r) out.push_back(s.trimmed_row(r));
    return out;
}

// True as soon as the register's number goes to the index port, whether its data is then read or
// written. The number must match whole: an index sent with bit 7 set, such as 8Eh for 0Eh, is not
// found.
bool selected_register(const SimMachine& m, uint8_t reg)
{
    const auto& trace = m.probe().trace();
    return std::any_of(trace.begin(), trace.end(), [reg](const TraceEntry& e) {
        return e.kind == TraceEntry::Kind::port_write && e.port == port::cmos_index && e.value == reg;
    });
}

bool touched_a_file(const SimMachine& m)
{
    const auto& trace = m.probe().trace();
    return std::any_of(trace.begin(), trace.end(), [](const TraceEntry& e) { return e.kind == TraceEntry::Kind::file; });
}

// The data writes to register B, in order.
std::vector<uint8_t> register_b_writes(const SimMachine& m)
{
    std::vector<uint8_t> writes;
    const auto& trace = m.probe().trace();
    // A write to B is two entries side by side: 0Bh to the index port, then a write to the data
    // port. The loop starts at 1 because it looks back by one. A read of B has a port_read as its
    // second entry and is passed over.
    for (size_t i = 1; i < trace.size(); ++i) {
        const TraceEntry& index = trace[i - 1];
        const TraceEntry& data = trace[i];
        if (index.kind == TraceEntry::Kind::port_write && index.port == port::cmos_index && index.value == cmos_reg::register_b &&
            data.kind == TraceEntry::Kind::port_write && data.port == port::cmos_data)
            writes.push_back(data.value);
    }
    return writes;
}

// Nothing but port accesses from the write that sets SET to the one that
// gives B back, and no file, screen or tone before the hold has ended.
void expect_hold_kept_to_the_chip(const SimMachine& m, uint8_t kept_b)
{
    const auto& trace = m.probe().trace();
    // The trace's size stands for "not found", being one past the last entry.
    size_t set_at = trace.size(), end_at = trace.size();
    for (size_t i = 1; i < trace.size(); ++i) {
        const TraceEntry& index = trace[i - 1];
        const TraceEntry& data = trace[i];
        if (!(index.kind == TraceEntry::Kind::port_write && index.port == port::cmos_index && index.value == cmos_reg::register_b &&
              data.kind == TraceEntry::Kind::port_write && data.port == port::cmos_data))
            continue;
        // The first write to B opens the hold and the latest one closes it. A third write would
        // move end_at on, and the stretch checked below would grow with it.
        if (set_at == trace.size())
            set_at = i;
        else
            end_at = i;
    }
    // With fewer than two writes to B an index would lie past the end of the trace, so the
    // function has to stop here.
    ASSERT_LT(set_at, trace.size());
    ASSERT_LT(end_at, trace.size());
    EXPECT_EQ(trace[set_at].value, kept_b | 0x80);
    EXPECT_EQ(trace[end_at].value, kept_b);
    // Starts at the first entry, not at set_at: what comes before the hold, such as the battery
    // test, must keep to the ports as well.
    for (size_t i = 0; i < end_at; ++i) {
        EXPECT_TRUE(trace[i].kind == TraceEntry::Kind::port_read || trace[i].kind == TraceEntry::Kind::port_write)
            << "entry " << i << " comes before the hold has ended";
    }
}

// The alarm is 1000 Hz and 600 Hz in turn, 5 ticks each with no gap. Four pairs make 8 tones and
// 40 ticks, one pair 2 tones and 10 ticks. A wrong count ends the check at once, before any tone
// is compared.
void expect_alarm(const SimMachine& m, size_t pairs)
{
    const auto& tones = m.probe().tones();
    ASSERT_EQ(tones.size(), 2 * pairs);
    for (size_t i = 0; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].frequency_hz, i % 2 == 0 ? 1000u : 600u) << "tone " << i;
        EXPECT_EQ(tones[i].end_tick - tones[i].start_tick, 5u) << "tone " << i;
        if (i > 0) {
            EXPECT_EQ(tones[i].start_tick, tones[i - 1].end_tick) << "gap before tone " << i;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The four alarm reports: the whole screen, the alarm, the key, exit code 0.

struct ReportCase {
    const char* name;
    // Brings the chip and the disk into the state to be reported. It runs before the program and
    // stages no key.
    std::function<void(Scenario&)> stage;
    // Names the fixture that holds the whole screen.
    const char* screen;
    size_t tone_pairs;
    // False for the battery report, which comes before register B is written at all; the others
    // take the chip and must give B back.
    bool reaches_hold;
    int errorlevel; // with /E
    // GoogleTest prints a parameter through this function; without it, a failure would show the
    // raw bytes of the struct.
    friend void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }
};

class CfgwatchReport : public testing::TestWithParam<ReportCase> {};

TEST_P(CfgwatchReport, ClearsTheScreenSoundsTheAlarmWaitsForAKeyAndEndsWithZero)
{
    const ReportCase& c = GetParam();
    Scenario s;
    put_text(s.machine, 19, "C>CFGWATCH"); // a report starts from a cleared screen
    c.stage(s);
    // Read after the staging and before the run, since this is the value the hold has to give
    // back.
    uint8_t b_before = s.machine.chip().peek(cmos_reg::register_b);
    s.key_at(key_tick, key_x);

    EXPECT_EQ(run_watch(s), 0);

    EXPECT_EQ(s.screen(), fixture(c.screen));
    expect_alarm(s.machine, c.tone_pairs);
    EXPECT_GE(s.tick(), key_tick) << "ended before the key";
    // One tick of play: the key at 200 must end the run by 201.
    EXPECT_LE(s.tick(), key_tick + 1) << "went on after the key";
    EXPECT_EQ(s.machine.keyboard().buffered_keystrokes(), 1) << "the key is left for DOS";
    EXPECT_EQ(s.machine.chip().peek(cmos_reg::register_b), b_before);
    EXPECT_EQ(s.machine.disk().open_files(), 0);
    if (c.reaches_hold) {
        expect_hold_kept_to_the_chip(s.machine, b_before);
    } else {
        EXPECT_TRUE(register_b_writes(s.machine).empty());
    }
}

// /E changes the exit code and nothing else, so the screen and the alarm are compared as before.
// The codes are 1 for the battery, 2 for a mismatch, 3 for a missing file and 4 for any other
// error staged here.
TEST_P(CfgwatchReport, WithSlashEEndsWithTheFindingAsItsErrorlevel)
{
    const ReportCase& c = GetParam();
    Scenario s;
    c.stage(s);
    s.machine.set_arguments({"/e"});
    s.key_at(key_tick, key_x);
    EXPECT_EQ(run_watch(s), c.errorlevel);
    EXPECT_EQ(s.screen(), fixture(c.screen));
    expect_alarm(s.machine, c.tone_pairs);
    EXPECT_GE(s.tick(), key_tick) << "ended before the key";
}

INSTANTIATE_TEST_SUITE_P(
    Cfgwatch, CfgwatchReport,
    testing::Values(
        ReportCase{"BatteryRegisterDClear", [](Scenario& s) { save_chip(s); s.machine.chip().poke(cmos_reg::register_d, 0x7F); },
                   "battery", 4, false, 1},
        ReportCase{"MismatchInRegister40",
                   [](Scenario& s) {
                       auto numbers = chip_numbers(s.machine);
                       // Flips the lowest bit, the smallest difference there can be, in a register
                       // within the compared range.
                       numbers[40] ^= 1;
                       s.write_file("conf.sav", image_text(numbers));
                   },
                   "mismatch", 4, true, 2},
        ReportCase{"MissingFile", [](Scenario&) {}, "missing_file", 1, true, 3},
        ReportCase{"SixtyThreeNumbers",
                   [](Scenario& s) {
                       auto numbers = chip_numbers(s.machine);
                       // The file ends one number early, which counts as an error in reading it
                       // and not as a mismatch.
                       numbers.pop_back();
                       s.write_file("conf.sav", image_text(numbers));
                   },
                   "general_error", 1, true, 4},
        ReportCase{"NumberAboveTheSixteenBitRange",
                   [](Scenario& s) {
                       auto numbers = chip_numbers(s.machine);
                       // Register 3 is not compared, so the report can come only from reading the
                       // number: 40000 is above 32767, the highest a signed 16-bit number can be.
                       numbers[3] = 40000;
                       s.write_file("conf.sav", image_text(numbers));
                   },
                   "general_error", 1, true, 4},
        ReportCase{"DiskNotReady",
                   [](Scenario& s) {
                       save_chip(s);
                       // The file is there and agrees with the chip, but the disk does not answer:
                       // that gives the general error, not the report of a missing file.
                       s.machine.disk().set_condition(platform::sim::DiskCondition::not_ready);
                   },
                   "general_error", 1, true, 4}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST(CfgwatchReport, BoxStandsWhileTheLastToneStillSounds)
{
    Scenario s;
    s.machine.chip().poke(cmos_reg::register_d, 0x00);
    std::string row5_during_last_tone;
    bool last_tone_sounding = false;
    // The eighth tone of the battery alarm lasts from tick 35 to tick 40, so 37 falls inside it.
    s.at(37, [&](SimMachine& m) {
        row5_during_last_tone = platform::term::cp437_to_utf8(m.text_page().row_text(4));
        // A sounding tone alone would not do, as it could be an earlier one; the count of 8 shows
        // that it is the last.
        last_tone_sounding = m.tone_sounding() && m.probe().tones().size() == 8;
    });
    s.key_at(key_tick, key_x);
    EXPECT_EQ(run_watch(s), 0);
    EXPECT_TRUE(last_tone_sounding);
    EXPECT_NE(row5_during_last_tone.find("A PROBLEM WAS DETECTED"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Battery test: register 0Dh bit 7 must be set, then register 0Eh bit 7 clear.

struct BatteryCase {
    // Bit 7 alone decides: 7Fh fails although all the other bits are set, 80h passes.
    uint8_t d;
    // Here bit 7 set is the failure: 7Fh passes, C0h fails.
    uint8_t e;
    bool fails;
    // Whether 0Eh is selected at all. A failure at 0Dh ends the battery test before it.
    bool reads_e;
    friend void PrintTo(const BatteryCase& c, std::ostream* os) { *os << "D=" << int(c.d) << " E=" << int(c.e); }
};

class CfgwatchBattery : public testing::TestWithParam<BatteryCase> {};

TEST_P(CfgwatchBattery, TestsBit7OfDThenOfE)
{
    const BatteryCase& c = GetParam();
    Scenario s;
    s.machine.chip().poke(cmos_reg::register_d, c.d);
    s.machine.chip().poke(cmos_reg::diagnostic_status, c.e);
    save_chip(s);
    // An all-clear run does not wait, so a key is staged only where a report is due.
    if (c.fails) s.key_at(key_tick, key_x);

    EXPECT_EQ(run_watch(s), 0);

    EXPECT_EQ(selected_register(s.machine, cmos_reg::diagnostic_status), c.reads_e);
    if (c.fails) {
        EXPECT_EQ(s.trimmed_row(5), fixture("battery")[4]);
        EXPECT_EQ(s.machine.probe().tones().size(), 8u);
        EXPECT_FALSE(touched_a_file(s.machine)) << "conf.sav opened after a battery failure";
        EXPECT_TRUE(register_b_writes(s.machine).empty()) << "no hold after a battery failure";
    } else {
        EXPECT_TRUE(s.machine.probe().tones().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cfgwatch, CfgwatchBattery,
                         testing::Values(BatteryCase{0x7F, 0x00, true, false},  // D clear: E never read
                                         BatteryCase{0x00, 0xFF, true, false},
                                         BatteryCase{0x80, 0x7F, false, true},  // other bits of E do not count
                                         BatteryCase{0xFF, 0x00, false, true},
                                         BatteryCase{0x80, 0x80, true, true},
                                         BatteryCase{0x80, 0xC0, true, true}));

// With the battery bit clear and no file, two reports would fit. The battery is tested first and
// its report ends the run, so the file is not even looked for.
TEST(CfgwatchBattery, MissingFileMakesNoDifferenceToABatteryFailure)
{
    Scenario s;
    s.machine.chip().poke(cmos_reg::register_d, 0x7F);
    s.key_at(key_tick, key_x);
    EXPECT_EQ(run_watch(s), 0);
    EXPECT_EQ(s.screen(), fixture("battery"));
    EXPECT_FALSE(touched_a_file(s.machine));
}

// FFh has bit 7 set, so 0Dh passes and the run fails one step later, at 0Eh, where the same bit
// means trouble. The screen and the alarm are those of a failure at 0Dh.
TEST(CfgwatchBattery, EveryRegisterFFFailsAtRegisterE)
{
    Scenario s;
    for (int reg = 0; reg < 64; ++reg) s.machine.chip().poke(reg, 0xFF);
    s.key_at(key_tick, key_x);
    EXPECT_EQ(run_watch(s), 0);
    EXPECT_TRUE(selected_register(s.machine, cmos_reg::diagnostic_status));
    EXPECT_EQ(s.screen(), fixture("battery"));
    expect_alarm(s.machine, 4);
}

// ---------------------------------------------------------------------------
// Comparison: registers 16 to 63, whole 16-bit numbers, the first 64 only.

struct CompareCase {
    const char* name;
    std::function<void(std::vector<int>&)> edit; // the file's numbers, from a save of the chip
    // Chooses what is expected: the all-clear box in silence, or the mismatch report with its
    // alarm and a key to end it.
    bool matches;
    friend void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }
};

class CfgwatchCompare : public testing::TestWithParam<CompareCase> {};

TEST_P(CfgwatchCompare, GivesTheAllClearBoxOnlyWhenRegisters16To63Match)
{
    const CompareCase& c = GetParam();
    Scenario s;
    auto numbers = chip_numbers(s.machine);
    // The edit changes the file's numbers and leaves the chip alone, so the two differ just where
    // the case says.
    c.edit(numbers);
    s.write_file("conf.sav", image_text(numbers));
    if (!c.matches) s.key_at(key_tick, key_x);

    EXPECT_EQ(run_watch(s), 0);

    if (c.matches) {
        // Nothing stands on the screen before the run, so the box begins on row 1. A report is
        // compared over the whole screen instead, since it clears it first.
        EXPECT_EQ(rows(s, 1, 9), fixture("all_clear"));
        EXPECT_TRUE(s.machine.probe().tones().empty());
    } else {
        EXPECT_EQ(s.screen(), fixture("mismatch"));
        expect_alarm(s.machine, 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cfgwatch, CfgwatchCompare,
    testing::Values(
        CompareCase{"Equal", [](std::vector<int>&) {}, true},
        CompareCase{"ClockAndStatusDiffer",
                    [](std::vector<int>& n) {
                        // Adding 7 changes each of the sixteen numbers, and % 256 keeps them in a
                        // byte: 250 becomes 1. None of these registers is compared.
                        for (int reg = 0; reg < 16; ++reg) n[static_cast<size_t>(reg)] = (n[static_cast<size_t>(reg)] + 7) % 256;
                    },
                    true},
        CompareCase{"RegisterBDiffers", [](std::vector<int>& n) { n[11] = 0x86; }, true},
        CompareCase{"OutOfByteRangeBelow16", [](std::vector<int>& n) { n[5] = 300; n[6] = -4; }, true},
        CompareCase{"SixtyFiveNumbers", [](std::vector<int>& n) { n.push_back(99); }, true},
        CompareCase{"SeventyNumbersWithGarbageAfter64", [](std::vector<int>& n) { n.insert(n.end(), 6, 70000); }, true},
        CompareCase{"Register16Differs", [](std::vector<int>& n) { n[16] ^= 0x01; }, false},
        CompareCase{"Register63Differs", [](std::vector<int>& n) { n[63] ^= 0x80; }, false}),
    [](const testing::TestParamInfo<CompareCase>& info) { return std::string(info.param.name); });

// A file number that agrees with the register in its low byte only.
struct WideCase {
    uint8_t chip_value;
    // 256 is 0100h, -1 is FFFFh and -240 is FF10h in 16 bits: their low bytes are 00h, FFh and
    // 10h, the chip's values beside them. A comparison of bytes would call them equal.
    int file_value;
    friend void PrintTo(const WideCase& c, std::ostream* os) { *os << int(c.chip_value) << " against " << c.file_value; }
};

class CfgwatchWideNumber : public testing::TestWithParam<WideCase> {};

TEST_P(CfgwatchWideNumber, NeverEqualsARegister)
{
    Scenario s;
    // 30h is register 48, inside the compared range of 16 to 63.
    s.machine.chip().poke(0x30, GetParam().chip_value);
    auto numbers = chip_numbers(s.machine);
    numbers[0x30] = GetParam().file_value;
    s.write_file("conf.sav", image_text(numbers));
    s.key_at(key_tick, key_x);
    EXPECT_EQ(run_watch(s), 0);
    EXPECT_EQ(s.screen(), fixture("mismatch"));
}

INSTANTIATE_TEST_SUITE_P(Cfgwatch, CfgwatchWideNumber,
                         testing::Values(WideCase{0x00, 256}, WideCase{0xFF, -1}, WideCase{0x10, -240}));

// ---------------------------------------------------------------------------
// The all-clear box: below the start-up's own output, nothing else.

TEST(CfgwatchAllClear, AddsNineLinesBelowTheScreenAndEndsAtOnce)
{
    Scenario s;
    save_chip(s);
    uint8_t b_before = s.machine.chip().peek(cmos_reg::register_b);
    put_text(s.machine, 0, "A");
    put_text(s.machine, 1, "B");
    put_text(s.machine, 2, "C");
    // Stands for the prompt's place below three rows of earlier output, which the box must leave
    // as they are.
    s.machine.set_cursor({3, 0});
    uint32_t start = s.tick();

    EXPECT_EQ(run_watch(s), 0);

    EXPECT_EQ(s.tick(), start) << "no wait on the all-clear path";
    EXPECT_TRUE(s.machine.probe().tones().empty());
    EXPECT_EQ(rows(s, 1, 3), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(rows(s, 4, 9), fixture("all_clear"));
    EXPECT_EQ(s.trimmed_row(13), "");
    // Cursor rows count from 0: from row 3, nine lines lead to row 12, the blank row 13 of the
    // check above.
    EXPECT_EQ(s.machine.cursor().row, 12);
    EXPECT_EQ(s.machine.cursor().column, 0);
    EXPECT_EQ(s.machine.chip().peek(cmos_reg::register_b), b_before);
    EXPECT_EQ(s.machine.disk().open_files(), 0);
    expect_hold_kept_to_the_chip(s.machine, b_before);
}

TEST(CfgwatchAllClear, ScrollsTheOutputAreaWhenStartedOnTheLastRow)
{
    Scenario s;
    save_chip(s);
    put_text(s.machine, 0, "T");
    put_text(s.machine, 23, "P");
    // Row 23, counted from 0, is row 24 of the screen, the last one that scrolls here.
    s.machine.set_cursor({23, 1});

    EXPECT_EQ(run_watch(s), 0);

    // The first line ends the prompt's row; the other eight push it up.
    EXPECT_EQ(s.trimmed_row(15), "P");
    std::vector<std::string> box = fixture("all_clear");
    EXPECT_EQ(rows(s, 16, 8), std::vector<std::string>(box.begin() + 1, box.end()));
    EXPECT_EQ(s.trimmed_row(24), "");
    // T stood on row 1 and has scrolled off the top.
    EXPECT_EQ(s.trimmed_row(1), "");
}

TEST(CfgwatchAllClear, KeepsRegisterBWithSetAlreadyClear)
{
    Scenario s;
    s.machine.chip().poke(cmos_reg::register_b, 0x06);
    save_chip(s);
    EXPECT_EQ(run_watch(s), 0);
    EXPECT_EQ(s.machine.chip().peek(cmos_reg::register_b), 0x06);
    // Exactly two writes, 06h | 80h = 86h and then 06h. The final value alone would not show that
    // the chip was ever held.
    EXPECT_EQ(register_b_writes(s.machine), (std::vector<uint8_t>{0x86, 0x06}));
}

// ---------------------------------------------------------------------------
// The wait of a report: only a key press after the box ends it, and the key
// stays in the buffer unless it gave no keystroke.

struct WaitCase {
    const char* name;
    std::function<void(Scenario&)> keys;
    // The tick of the press that counts; the run may end on it or one tick later.
    uint32_t ends_at;
    // The program takes no keystroke out, so those pressed before the wait are counted as well.
    int left_in_buffer;
    friend void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }
};

class CfgwatchWait : public testing::TestWithParam<WaitCase> {};

TEST_P(CfgwatchWait, EndsAtTheFirstKeyPressAfterTheBox)
{
    const WaitCase& c = GetParam();
    Scenario s; // no conf.sav: the missing-file report, two tones
    c.keys(s);
    EXPECT_EQ(run_watch(s), 0);
    EXPECT_GE(s.tick(), c.ends_at);
    EXPECT_LE(s.tick(), c.ends_at + 1);
    EXPECT_EQ(s.machine.keyboard().buffered_keystrokes(), c.left_in_buffer);
    EXPECT_EQ(s.screen(), fixture("missing_file"));
}

// A key alone, such as Shift, puts nothing in the buffer and still ends the wait, so the wait goes
// by key presses and not by what the buffer holds.
INSTANTIATE_TEST_SUITE_P(
    Cfgwatch, CfgwatchWait,
    testing::Values(WaitCase{"OrdinaryKey", [](Scenario& s) { s.key_at(key_tick, key_x); }, key_tick, 1},
                    WaitCase{"ShiftAlone", [](Scenario& s) { s.key_alone_at(key_tick); }, key_tick, 0},
                    WaitCase{"ExtendedKey", [](Scenario& s) { s.key_at(key_tick, platform::sim::keystroke::f1); }, key_tick, 1},
                    WaitCase{"KeysDuringTheAlarmDoNotCount",
                             [](Scenario& s) {
                                 // Two of the three presses come before the box, the second while
                                 // the first tone sounds from tick 0 to 5. Neither ends the wait,
                                 // and all three keystrokes are still in the buffer at the end.
                                 s.machine.keyboard().press_key(key_x); // before the program starts
                                 s.key_at(3, key_x);         // while the tones sound
                                 s.key_at(key_tick, key_x);
                             },
                             key_tick, 3}),
    [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

TEST(CfgwatchWait, HasNoTimeLimit)
{
    Scenario s;
    s.machine.chip().poke(cmos_reg::register_d, 0x00);
    s.limit(5000);
    // No key is staged and no /T given, so the program never ends by itself: the harness stops it
    // at the limit, and that is the result wanted.
    EXPECT_THROW(run_watch(s), kit_test::Hang);
}

// ---------------------------------------------------------------------------
// Switches: /E for errorlevels, /T:n for a bounded wait; anything else is
// refused with the help before anything is touched.

TEST(CfgwatchSwitches, ReadsETAndXInEitherCaseAndRefusesAnyOtherWord)
{
    struct Case {
        std::string tail;
        std::optional<cfgwatch::Settings> settings; // none: refused
    };
    // The third member, whole_cmos, is what /X sets. Cases that leave it out expect its default.
    const cfgwatch::Settings whole{false, 0, true};
    // Switches may follow each other without a blank, and quotes around a word are taken off,
    // though an empty quoted word is refused. /T takes 1 to 255, so 0 and 256 are refused, and
    // leading zeros are allowed: 007 is 7. One bad word spoils the whole tail, as in "/E /Q". An
    // empty pair of braces means refused.
    const Case cases[] = {
        {"", cfgwatch::Settings{false, 0}},
        {" /E", cfgwatch::Settings{true, 0}},
        {" /e /t:30", cfgwatch::Settings{true, 30}},
        {"/E/T:30", cfgwatch::Settings{true, 30}},
        {" /T:1", cfgwatch::Settings{false, 1}},
        {" /T:255 /E", cfgwatch::Settings{true, 255}},
        {" /T:007", cfgwatch::Settings{false, 7}},
        {" /T:9 /T:4", cfgwatch::Settings{false, 4}}, // the last one counts
        {" \"/E\" \"/T:2\"", cfgwatch::Settings{true, 2}},
        {" /X", whole},  {" /x", whole},  {"/E/X/T:9", cfgwatch::Settings{true, 9, true}},
        {" /T:0", {}},   {" /T:256", {}}, {" /T:99999", {}}, {" /T:", {}},   {" /T", {}},
        {" /T:5s", {}},  {" /T:-1", {}},  {" /T 5", {}},     {" /XX", {}},   {" /EE", {}},
        {" E", {}},      {" word", {}},   {" -E", {}},       {" /E /Q", {}}, {" \"\"", {}},
    };
    for (const Case& c : cases) {
        auto settings = cfgwatch::read_settings(c.tail);
        // Stops the test if one side is refused and the other is not; below it, both hold settings
        // or neither does, so both can be read.
        ASSERT_EQ(settings.has_value(), c.settings.has_value()) << "tail [" << c.tail << "]";
        if (!settings) continue;
        EXPECT_EQ(settings->errorlevels, c.settings->errorlevels) << "tail [" << c.tail << "]";
        EXPECT_EQ(settings->wait_seconds, c.settings->wait_seconds) << "tail [" << c.tail << "]";
        EXPECT_EQ(settings->whole_cmos, c.settings->whole_cmos) << "tail [" << c.tail << "]";
    }
}

TEST(CfgwatchSwitches, AllClearWithSlashEGivesZero)
{
    Scenario s;
    save_chip(s);
    // No key is staged: even with a wait bound given, the all-clear path must end without waiting.
    s.machine.set_arguments({"/E", "/T:5"});
    EXPECT_EQ(run_watch(s), 0);
    const std::vector<std::string> box = fixture("all_clear");
    EXPECT_EQ(rows(s, 1, static_cast<int>(box.size())), box);
}

TEST(CfgwatchSwitches, WaitBoundEndsAReportByItselfUnlessAKeyComesFirst)
{
    // The box is written, and the wait begins, as the last of the eight
    // tones of the battery report starts; 2 s are 36 ticks.
    constexpr uint32_t box_tick = 35;
    struct Case {
        std::vector<std::string> words;
        // None: the bound has to end the wait.
        std::optional<uint32_t> key;
        uint32_t ends_at;
        int exit_code;
    };
    // Left alone, the report ends at 35 + 36 = 71. In the third case the key at 45 comes first.
    // The battery's code 1 is given only with /E, whichever way the wait ends.
    const Case cases[] = {
        {{"/E", "/T:2"}, std::nullopt, box_tick + 36, 1},
        {{"/T:2"}, std::nullopt, box_tick + 36, 0},
        {{"/T:2", "/E"}, box_tick + 10, box_tick + 10, 1},
    };
    for (const Case& c : cases) {
        Scenario s;
        save_chip(s);
        s.machine.chip().poke(cmos_reg::register_d, 0x00);
        s.machine.set_arguments(c.words);
        if (c.key) s.key_at(*c.key, key_x);
        std::string shown = ::testing::PrintToString(c.words);
        EXPECT_EQ(run_watch(s), c.exit_code) << shown;
        EXPECT_EQ(s.screen(), fixture("battery")) << shown;
        EXPECT_GE(s.tick(), c.ends_at) << shown;
        EXPECT_LE(s.tick(), c.ends_at + 1) << shown;
        // The bound puts no keystroke in the buffer, and a key that ended the wait stays there.
        EXPECT_EQ(s.machine.keyboard().buffered_keystrokes(), c.key ? 1 : 0) << shown;
    }
}

TEST(CfgwatchSwitches, AnyOtherWordGivesTheHelpAnd255AndTouchesNothing)
{
    // Good switches do not save a bad one: "/E /Q" is refused as a whole.
    const std::vector<std::vector<std::string>> command_lines = {
        {"/Q"}, {"/X:"}, {"/T:0"}, {"/T:256"}, {"word"}, {"/E", "/Q"}, {"/T:30s"}};
    for (const auto& words : command_lines) {
        std::string shown = ::testing::PrintToString(words);
        Scenario s; // battery dead and no file: any run would sound the alarm
        s.machine.chip().poke(cmos_reg::register_d, 0x00);
        // Redirected, the help goes to standard output and not to the screen, so the trace can be
        // required to be empty.
        s.machine.redirect_standard_output(true);
        s.machine.set_arguments(words);
        // 255 lies apart from the codes 1 to 4 of the findings, so a batch file can tell a refused
        // command line from a report.
        EXPECT_EQ(run_watch(s), 255) << shown;
        EXPECT_EQ(s.machine.probe().standard_output(), cfgwatch::help_text) << shown;
        EXPECT_TRUE(s.machine.probe().trace().empty()) << shown << ": a port, a file or the screen was touched";
        EXPECT_TRUE(s.machine.probe().tones().empty()) << shown;
    }
}
