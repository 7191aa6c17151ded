// /X: registers 64 to 127 in CONFHI.SAV on a chip of 128 bytes, and on the
// AT's chip of 64 (which names 00h-3Fh again at 40h-7Fh) nothing written
// above 3Fh but the restore's one probe. On both builds.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/keystrokes.h"
#include "tests/support/sim_harness.h"
#include "vault/cfgvault.h"
#include "watch/cfgwatch.h"

using kit_test::Scenario;
using platform::sim::Mc146818;
using platform::sim::SimMachine;
using platform::sim::TraceEntry;
namespace keystroke = platform::sim::keystroke;

namespace {

const kit_test::Program cfgvault_program{"CFGVAULT", [](platform::Machine& m) { cfgvault::run(m); }};
const kit_test::Program cfgwatch_program{"CFGWATCH", [](platform::Machine& m) { cfgwatch::run(m); }};

using Words = std::vector<std::string>;
const Words with_x = {"/X"};

const std::string saved_upper = "     Registers 64 to 127 are saved in CONFHI.SAV.";
const std::string no_upper_bank = "     This chip has no registers 64 to 127.";
const std::string no_upper_file = "     No CONFHI.SAV: registers 64 to 127 are left alone.";
const std::string restored = "     The CMOS RAM has been successfully restored.  You will probably have to";
const std::string disk_error = "     There was an error in the data written to the disk.  Check to make";

// A 128-byte chip whose upper bank holds setup of its own, as a 486 BIOS
// leaves it: bytes unlike the lower bank's, and a checksum in 7Eh-7Fh.
void make_large_chip(SimMachine& m)
{
    Mc146818& chip = m.chip();
    chip.set_size(platform::cmos_reg::count_with_upper_bank);
    unsigned sum = 0;
    for (int reg = 0x40; reg < 0x7E; ++reg) {
        auto value = static_cast<uint8_t>(reg * 37 + 11);
        chip.poke(reg, value);
        if (reg >= 0x48) sum += value;
    }
    chip.poke(0x7E, static_cast<uint8_t>(sum >> 8));
    chip.poke(0x7F, static_cast<uint8_t>(sum));
}

std::vector<int> upper_bank(SimMachine& m)
{
    std::vector<int> values;
    for (int reg = 0x40; reg < 0x80; ++reg) values.push_back(m.chip().peek(reg));
    return values;
}

std::vector<int> file_numbers(const std::string& text)
{
    std::vector<int> numbers;
    std::istringstream in(text);
    for (int n; in >> n;) numbers.push_back(n);
    return numbers;
}

std::string image_text(const std::vector<int>& numbers)
{
    std::string text;
    for (int n : numbers) text += std::to_string(n) + "\r\n";
    return text;
}

// One menu key of CFGVAULT, the screen at the wait that follows it, the
// key that ends that wait, then key 5.
std::vector<std::string> cfgvault_screen(Scenario& s, const Words& words, const char* key)
{
    s.machine.set_arguments(words);
    std::vector<std::string> screen;
    s.type(key).when_taken([&](SimMachine&) { screen = s.screen(); }).type(keystroke::enter).type("5");
    EXPECT_EQ(s.run(cfgvault_program), 0);
    return screen;
}

bool shows(const std::vector<std::string>& screen, const std::string& line)
{
    for (const std::string& row : screen)
        if (row == line) return true;
    return false;
}

// CFGWATCH's errorlevel; a report's wait ends with Shift alone.
int cfgwatch_errorlevel(Scenario& s, Words words)
{
    words.push_back("/E");
    s.machine.set_arguments(words);
    s.key_alone_at(s.elapsed_ticks() + 200);
    return s.run(cfgwatch_program);
}

// Every data write to the chip, with the index it went to.
std::vector<std::pair<uint8_t, uint8_t>> chip_writes(const SimMachine& m)
{
    std::vector<std::pair<uint8_t, uint8_t>> writes;
    uint8_t index = 0;
    for (const TraceEntry& e : m.probe().trace()) {
        if (e.kind != TraceEntry::Kind::port_write) continue;
        if (e.port == 0x70) index = e.value;
        if (e.port == 0x71) writes.emplace_back(index, e.value);
    }
    return writes;
}

std::vector<std::pair<uint8_t, uint8_t>> writes_above_3fh(const SimMachine& m)
{
    std::vector<std::pair<uint8_t, uint8_t>> above;
    for (auto write : chip_writes(m))
        if (write.first >= 0x40) above.push_back(write);
    return above;
}

} // namespace

TEST(WholeCmos, RehearsalOnA128ByteChip)
{
    Scenario s;
    s.limit(60000);
    make_large_chip(s.machine);
    std::vector<int> upper = upper_bank(s.machine);

    std::vector<std::string> screen = cfgvault_screen(s, with_x, "2");
    EXPECT_EQ(screen[5], saved_upper);
    EXPECT_EQ(file_numbers(s.read_file("CONFHI.SAV")), upper);
    EXPECT_EQ(file_numbers(s.read_file("CONF.SAV")).size(), 64u);
    EXPECT_EQ(cfgwatch_errorlevel(s, with_x), 0);

    // Both banks lost; the restore with /X brings both back, verified.
    s.machine.chip().set_battery(false);
    EXPECT_NE(upper_bank(s.machine), upper);
    screen = cfgvault_screen(s, with_x, "3");
    EXPECT_EQ(screen[4], restored);
    EXPECT_FALSE(shows(screen, no_upper_file));
    EXPECT_FALSE(shows(screen, no_upper_bank));
    EXPECT_EQ(upper_bank(s.machine), upper);
    s.machine.chip().set_battery(true); // the battery replaced
    EXPECT_EQ(cfgwatch_errorlevel(s, with_x), 0);

    // One upper register changed: only /X sees it.
    s.machine.chip().poke(0x70, static_cast<uint8_t>(upper[0x30] ^ 0x01));
    EXPECT_EQ(cfgwatch_errorlevel(s, with_x), 2);
    EXPECT_EQ(cfgwatch_errorlevel(s, {}), 0);

    // Without CONFHI.SAV the upper bank is left alone, and said so; the
    // check is what it always was.
    std::filesystem::remove(s.file("CONFHI.SAV"));
    screen = cfgvault_screen(s, with_x, "3");
    EXPECT_EQ(screen[4], restored);
    EXPECT_TRUE(shows(screen, no_upper_file));
    EXPECT_EQ(s.machine.chip().peek(0x70), upper[0x30] ^ 0x01);
    EXPECT_EQ(cfgwatch_errorlevel(s, with_x), 0);
}

TEST(WholeCmos, OnA64ByteChipNothingAbove3FhIsWrittenButTheRestoresProbe)
{
    Scenario s;
    Mc146818 before = s.machine.chip();
    s.machine.probe().clear_trace();
    std::vector<std::string> screen = cfgvault_screen(s, with_x, "2");
    EXPECT_EQ(screen[5], no_upper_bank);
    EXPECT_FALSE(std::filesystem::exists(s.file("CONFHI.SAV")));
    EXPECT_TRUE(writes_above_3fh(s.machine).empty());
    for (int reg = 0x0E; reg < 64; ++reg) EXPECT_EQ(s.machine.chip().peek(reg), before.peek(reg)) << reg;

    // A CONFHI.SAV from another machine is never written to this chip.
    s.write_file("CONFHI.SAV", image_text(std::vector<int>(64, 0x5A)));
    s.machine.probe().clear_trace();
    screen = cfgvault_screen(s, with_x, "3");
    EXPECT_EQ(screen[4], restored);
    EXPECT_TRUE(shows(screen, no_upper_bank));
    uint8_t last = before.peek(0x3F);
    using Write = std::pair<uint8_t, uint8_t>;
    EXPECT_EQ(writes_above_3fh(s.machine), (std::vector<Write>{{0x7F, static_cast<uint8_t>(~last)}, {0x7F, last}}));
    for (int reg = 0x0E; reg < 64; ++reg) EXPECT_EQ(s.machine.chip().peek(reg), before.peek(reg)) << reg;
    EXPECT_EQ(cfgwatch_errorlevel(s, with_x), 0);
}

TEST(WholeCmos, BothBanksAlikeAfterABatteryFailureTheRestoreStillFindsTheUpperBank)
{
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
        SCOPED_TRACE(static_cast<int>(fill));
        Scenario s;
        make_large_chip(s.machine);
        std::vector<int> upper = upper_bank(s.machine);
        cfgvault_screen(s, with_x, "2");
        s.machine.chip().set_battery(false);
        for (int reg = 0x0E; reg < 0x40; ++reg) {
            s.machine.chip().poke(reg, fill);
            s.machine.chip().poke(reg + 0x40, fill);
        }
        std::vector<std::string> screen = cfgvault_screen(s, with_x, "3");
        EXPECT_EQ(screen[4], restored);
        EXPECT_EQ(upper_bank(s.machine), upper);
    }
}

TEST(WholeCmos, DamagedConfhiSavWritesNothingToTheChip)
{
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"63 numbers", image_text(std::vector<int>(63, 1))},
        {"a number over 255", image_text(std::vector<int>(63, 1)) + "256\r\n"},
    };
    for (const auto& [what, text] : damaged) {
        SCOPED_TRACE(what);
        Scenario s;
        make_large_chip(s.machine);
        cfgvault_screen(s, with_x, "2");
        s.write_file("CONFHI.SAV", text);
        s.machine.probe().clear_trace();
        std::vector<std::string> screen = cfgvault_screen(s, with_x, "3");
        EXPECT_EQ(screen[2], disk_error);
        EXPECT_TRUE(chip_writes(s.machine).empty());
    }
}

TEST(WholeCmos, WithoutXA128ByteChipIsTheAtsChipScreenForScreen)
{
    // Save, a battery failure, its report, the restore, the all-clear box:
    // every screen at every wait, the files and the chip traffic.
    struct Run {
        std::vector<std::vector<std::string>> screens;
        std::string conf_sav;
        std::vector<TraceEntry> trace;
        bool confhi_sav;
    };
    auto rehearse = [](bool large) {
        Scenario s;
        s.limit(60000);
        if (large) make_large_chip(s.machine);
        Run run;
        s.machine.probe().clear_trace();
        run.screens.push_back(cfgvault_screen(s, {}, "2"));
        s.machine.chip().set_battery(false);
        for (int reg = 0x40; large && reg < 0x80; ++reg) s.machine.chip().poke(reg, 0x33);
        EXPECT_EQ(cfgwatch_errorlevel(s, {}), 1);
        run.screens.push_back(s.screen());
        run.screens.push_back(cfgvault_screen(s, {}, "3"));
        s.machine.chip().set_battery(true);
        EXPECT_EQ(cfgwatch_errorlevel(s, {}), 0);
        run.screens.push_back(s.screen());
        run.conf_sav = s.read_file("CONF.SAV");
        run.confhi_sav = std::filesystem::exists(s.file("CONFHI.SAV"));
        run.trace = s.machine.probe().trace();
        return run;
    };
    Run at = rehearse(false), large = rehearse(true);
    EXPECT_EQ(large.screens, at.screens);
    EXPECT_EQ(large.conf_sav, at.conf_sav);
    EXPECT_FALSE(large.confhi_sav);
    ASSERT_EQ(large.trace.size(), at.trace.size());
    for (size_t i = 0; i < at.trace.size(); ++i) {
        EXPECT_EQ(large.trace[i].port, at.trace[i].port) << i;
        EXPECT_EQ(large.trace[i].value, at.trace[i].value) << i;
    }
}
