// The kit's main event on the simulated AT: a saved copy, a battery that
// dies, the restore, and the start-up check before and after.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/sim/keystrokes.h"
#include "tests/support/sim_harness.h"
#include "vault/cfgvault.h"
#include "watch/cfgwatch.h"

using kit_test::Scenario;
using platform::sim::SimMachine;
namespace cmos_reg = platform::cmos_reg;
namespace keystroke = platform::sim::keystroke;

namespace {

constexpr uint32_t report_key_ticks = 200; // after the alarm's last tone

const std::string attempting = "     Attempting to write the disk file back to CMOS RAM....";
const std::vector<std::string> restored = {
    "     The CMOS RAM has been successfully restored.  You will probably have to",
    "     reset the time of day and date using option 4.",
};
const std::vector<std::string> battery_warning = {
    "     The clock chip reported a battery failure.  Your settings are back in",
    "     the CMOS RAM now, but unless its battery has been replaced, they will",
    "     be lost again the next time the machine is switched off.",
};
const std::string press_any_key = "     Press any key to continue...";

const kit_test::Program cfgvault_program{"CFGVAULT", [](platform::Machine& m) { cfgvault::run(m); }};
const kit_test::Program cfgwatch_program{"CFGWATCH", [](platform::Machine& m) { cfgwatch::run(m); }};

int run_cfgvault(Scenario& s) { return s.run(cfgvault_program); }

// The report waits for a key press and leaves the keystroke to DOS; Shift
// alone ends it and leaves nothing for the next program.
std::vector<std::string> cfgwatch_screen(Scenario& s, bool waits)
{
    if (waits) s.key_alone_at(s.elapsed_ticks() + report_key_ticks);
    s.machine.set_video_mode(3); // a CLS first, so that the all-clear box stands where its fixture has it

    EXPECT_EQ(s.run(cfgwatch_program), 0);
    return s.screen();
}

std::vector<std::string> fixture_screen(const std::string& name)
{
    std::vector<std::string> lines = kit_test::fixture_lines("cfgwatch/" + name);
    lines.resize(SimMachine::rows);
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

// Key 3 from the menu; gives the restore's screen as it stands at its
// press-any-key wait.
std::vector<std::string> restore_screen(Scenario& s)
{
    std::vector<std::string> screen;
    s.type("3").when_taken([&](SimMachine&) { screen = s.screen(); }).type(keystroke::enter).type("5");
    EXPECT_EQ(run_cfgvault(s), 0);
    return screen;
}

std::vector<int> file_numbers(const std::string& text)
{
    std::vector<int> numbers;
    std::istringstream in(text);
    for (int n; in >> n;) numbers.push_back(n);
    return numbers;
}

std::vector<std::string> rows(const std::vector<std::string>& screen, size_t first, size_t count)
{
    return {screen.begin() + static_cast<long>(first) - 1, screen.begin() + static_cast<long>(first + count) - 1};
}

} // namespace

TEST(Recovery, RehearsalOfABatteryFailure)
{
    Scenario s;
    s.limit(60000);
    s.type("2").type(keystroke::enter).type("5");
    ASSERT_EQ(run_cfgvault(s), 0);
    std::vector<int> saved = file_numbers(s.read_file("CONF.SAV"));
    ASSERT_EQ(saved.size(), 64u);

    s.machine.chip().set_battery(false);
    EXPECT_EQ(cfgwatch_screen(s, true), fixture_screen("battery.txt"));

    uint8_t b_before = s.machine.chip().peek(cmos_reg::register_b);
    std::vector<std::string> screen = restore_screen(s);
    EXPECT_EQ(screen[2], attempting);
    EXPECT_EQ(rows(screen, 5, 2), restored);
    EXPECT_EQ(screen[6], "");
    EXPECT_EQ(rows(screen, 8, 3), battery_warning);
    EXPECT_EQ(screen[10], "");
    EXPECT_EQ(screen[11], press_any_key);
    auto& chip = s.machine.chip();
    EXPECT_EQ(chip.peek(cmos_reg::register_a), saved[cmos_reg::register_a]);
    for (int reg = 0x0E; reg < 64; ++reg) EXPECT_EQ(chip.peek(reg), saved[static_cast<size_t>(reg)]) << reg;
    EXPECT_EQ(chip.peek(cmos_reg::register_b), b_before);
    // Still dead: the chip says so until the battery is replaced.
    EXPECT_EQ(cfgwatch_screen(s, true), fixture_screen("battery.txt"));

    s.machine.chip().set_battery(true);
    screen = restore_screen(s);
    EXPECT_EQ(rows(screen, 5, 2), restored);
    EXPECT_EQ(screen[6], "");
    EXPECT_EQ(screen[7], press_any_key);
    EXPECT_EQ(screen[8], "");

    std::vector<std::string> all_clear = cfgwatch_screen(s, false);
    EXPECT_EQ(all_clear, fixture_screen("all_clear.txt"));
}

TEST(Recovery, WhatTheChipSetsByItselfDoesNotFailTheRestore)
{
    Scenario s;
    // Register C holds UF and AF when the save reads it, PF only when the
    // restore writes and verifies, and an update cycle begins just as the
    // verify reads register A.
    int holds = 0;
    s.machine.probe().port_write_observer = [&](SimMachine& m, uint16_t port, uint8_t value) {
        if (port != 0x71 || m.chip().index() != cmos_reg::register_b || value != 0x82) return;
        m.chip().poke(0x0C, ++holds == 1 ? 0x30 : 0x40);
        if (holds == 2) m.probe().stage_update_in_progress(1);
    };
    s.type("2").type(keystroke::enter);
    std::vector<std::string> screen = restore_screen(s);
    EXPECT_EQ(file_numbers(s.read_file("CONF.SAV")).at(0x0C), 0x30);
    EXPECT_EQ(holds, 2) << "one hold for the save, one pass for the restore";
    EXPECT_EQ(rows(screen, 5, 2), restored);
    EXPECT_EQ(screen[7], press_any_key);
}
