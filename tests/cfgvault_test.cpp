/*
 * Drives cfgvault in a simulated machine and checks what it leaves on the screen, on the disk and
 * in the chip. A test first stages a Scenario with chip registers, CONF.SAV, and keys or callbacks
 * bound to ticks; run_cfgvault then runs the program to its end and gives its exit code. What has
 * to be seen in mid-run is therefore checked inside a callback, which often also presses the key
 * that moves the program on, and key 5 at the menu ends the run. Two tests go round the menu: one
 * checks how DOS errors are mapped, the other enters the error trap directly.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "cmos/errors.h"
#include "tests/support/chip_hold.h"
#include "tests/support/sim_harness.h"
#include "vault/cfgvault.h"
#include "vault/error_trap.h"

using kit_test::Scenario;
namespace cmos_reg = platform::cmos_reg;
namespace keystroke = platform::sim::keystroke;

namespace {

// The top 13 rows of the screen, compared as a whole, so the blank entries count too: a menu drawn
// one row too low fails. The frame is in UTF-8, as Scenario gives its rows, while the text page
// itself gives code page bytes.
const std::vector<std::string> menu = {
    "",
    "         ╔═════════════════════════════════════════════════════════╗",
    "         ║           CMOS RAM Save/Restore Program                 ║",
    "         ║        Keep a copy of your AT's setup safe on disk      ║",
    "         ╚═════════════════════════════════════════════════════════╝",
    "",
    "          Desired Function:",
    "",
    "          1: About the CMOS RAM",
    "          2: Save the contents of your CMOS RAM to a disk file",
    "          3: Restore the CMOS RAM from the disk file",
    "          4: Set the CMOS clock",
    "          5: Exit",
};

// A key or callback at title_ticks + n meets the menu or what follows it, one at a smaller tick
// meets the title. At 18.2 ticks a second, 55 ticks are about 3 seconds.
constexpr uint32_t title_ticks = 55;

// Returns only when the program has ended, so the keys that bring it to its end must be staged
// before this call.
int run_cfgvault(Scenario& s)
{
    return s.run(kit_test::Program{"CFGVAULT", [](platform::Machine& m) { cfgvault::run(m); }});
}

std::vector<std::string> top(const Scenario& s, size_t rows)
{
    // Rows below the menu are cut off and so not compared.
    auto screen = s.screen();
    screen.resize(rows);
    return screen;
}

bool shows(const Scenario& s, std::string_view text)
{
    // Each row is searched by itself, so text that runs over a row's end is not found: pass a
    // piece that stands on one row.
    for (const std::string& row : s.screen())
        if (row.find(text) != std::string::npos) return true;
    return false;
}

// The names in the simulated disk's directory.
std::vector<std::string> files_in(const Scenario& s)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(s.directory())) names.push_back(entry.path().filename());
    // A directory iterator promises no order; sorted, the list can be compared with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

// Compared with the whole directory, this catches a work file left behind as well as a missing
// image.
const std::vector<std::string> only_the_image = {"CONF.SAV"};

// With a one-digit fill each line takes 3 bytes, so register n starts at offset 3 * n and the text
// is 192 bytes long. The cases with a short or damaged file count on this.
std::string image_text(int fill)
{
    std::string text;
    for (int i = 0; i < 64; ++i) text += std::to_string(fill) + "\r\n";
    return text;
}

} // namespace

TEST(Cfgvault, TitleScreenStandsForFiftyFiveTicksThenTheMenu)
{
    Scenario s;
    // Tick 54 is the last look at the title. Rows count from 0 here, so row_text(3) is row 4, and
    // DBh is the full block of code page 437. Row 11, the gap between the two banners, must hold
    // none.
    s.at(title_ticks - 1, [](platform::sim::SimMachine& m) {
        // Still the title: banners on rows 4-10 and 12-18, credits on 21.
        std::string row4 = m.text_page().row_text(3), row12 = m.text_page().row_text(11), row11 = m.text_page().row_text(10);
        EXPECT_NE(row4.find('\xDB'), std::string::npos);
        EXPECT_NE(row12.find('\xDB'), std::string::npos);
        EXPECT_EQ(row11.find('\xDB'), std::string::npos);
        EXPECT_EQ(m.text_page().row_text(20).substr(0, 7), "      F");
        EXPECT_EQ(m.cursor().row, 23);
        // The last character may stand at index 68 at most. A blank row fails as well, since
        // find_last_not_of then gives npos, the largest value there is.
        for (int row : {3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17})
            EXPECT_EQ(m.text_page().row_text(row).find_last_not_of(' ') < 69, true);
    });
    s.key_at(title_ticks + 3, keystroke::for_character('5').value());
    EXPECT_EQ(run_cfgvault(s), 0);
    EXPECT_EQ(top(s, menu.size()), menu);
    // The clock stands at the tick of the key itself: the program ends on 5 without a further
    // wait.
    EXPECT_EQ(s.machine.ticks(), title_ticks + 3);
}

// The one key must both cut the title short and still be there for the menu. If the title used it
// up, no 5 would be left to end the run; if the title ignored it, the run would last past tick 55.
TEST(Cfgvault, KeyDuringTheTitleEndsItAndIsTheMenusFirstKey)
{
    Scenario s;
    s.key_at(10, keystroke::for_character('5').value());
    EXPECT_EQ(run_cfgvault(s), 0);
    EXPECT_EQ(top(s, menu.size()), menu);
    EXPECT_LE(s.machine.ticks(), 12u);
}

TEST(Cfgvault, OtherKeysChangeNothingAndDoNotRedraw)
{
    Scenario s;
    s.type("0").type("6").type("a").type(keystroke::enter).type(keystroke::f1).type(keystroke::grey_up);
    // The page's version is compared, not its text, because a redraw of the same menu would leave
    // the text equal. The two looks are at ticks 56 and 95.
    uint64_t version_after_menu = 0;
    s.at(title_ticks + 1, [&](platform::sim::SimMachine& m) { version_after_menu = m.text_page().version(); });
    s.at(title_ticks + 40, [&](platform::sim::SimMachine& m) {
        EXPECT_EQ(m.text_page().version(), version_after_menu);
        m.keyboard().press_key(keystroke::for_character('5').value());
    });
    EXPECT_EQ(run_cfgvault(s), 0);
    EXPECT_EQ(top(s, menu.size()), menu);
}

TEST(Cfgvault, SaveWithoutAFileWritesItAndShowsWhereItWent)
{
    Scenario s;
    // Bit 7 is clear at the start, so the value from before the hold, 02h, can be told from the
    // held one, 82h, both in the file and in the chip afterwards.
    s.machine.chip().poke(cmos_reg::register_b, 0x02);
    s.key_at(title_ticks + 1, keystroke::for_character('2').value());
    s.at(title_ticks + 5, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::enter); });
    s.at(title_ticks + 10, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::for_character('5').value()); });
    // The tick decides when a callback runs, not the order of these calls: this check comes one
    // tick before the Enter staged above leaves the message.
    s.at(title_ticks + 4, [&](platform::sim::SimMachine&) {
        EXPECT_EQ(s.trimmed_row(3), "     The CMOS RAM has been saved to the file CONF.SAV.  Don't erase this");
        // row() keeps the blanks at the end. The text takes 19 columns, and 19 + 35 + 19 = 73, so
        // remains of an earlier screen to the right of this short line would be seen.
        EXPECT_EQ(s.row(5).substr(0, 73), "     your hardware!" + std::string(35, ' ') + std::string(19, ' '));
        EXPECT_EQ(s.trimmed_row(7), "     Press any key to continue...");
    });
    EXPECT_EQ(run_cfgvault(s), 0);
    std::string file = s.read_file("CONF.SAV");
    // The shortest image possible: 64 lines of one digit, CR and LF, 64 * 3 = 192.
    ASSERT_GE(file.size(), 192u);
    EXPECT_EQ(file.substr(file.find("\r\n"), 9), "\r\n0\r\n48\r\n"); // alarm 0, minutes 30h = 48
    // Line 12 holds register B as it was before the hold set bit 7.
    size_t line = 0, at = 0;
    while (line < 11) at = file.find("\r\n", at) + 2, ++line;
    EXPECT_EQ(file.substr(at, 3), "2\r\n");
    EXPECT_EQ(s.machine.chip().peek(cmos_reg::register_b), 0x02);
    EXPECT_EQ(files_in(s), only_the_image);
}

// Bit 7 of register B stops the clock's updates, so the hold must be short: one hold, B at 82h and
// then back at 02h, each of the 64 registers read inside it, none written, and the file work begun
// only when the chip is done with. Register A, whose bit 7 tells of an update under way, is read
// before it.
TEST(Cfgvault, SaveHoldsTheChipOnlyForItsSixtyFourReads)
{
    Scenario s;
    s.machine.chip().poke(cmos_reg::register_b, 0x02);
    s.type("2");
    s.at(title_ticks + 20, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::enter); });
    s.at(title_ticks + 30, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::for_character('5').value()); });
    EXPECT_EQ(run_cfgvault(s), 0);
    kit_test::ChipHold hold = kit_test::chip_hold_of(s.machine);
    EXPECT_EQ(hold.holds, 1);
    EXPECT_GE(hold.a_reads_before, 1);
    EXPECT_EQ(hold.b_held, 0x82);
    EXPECT_EQ(hold.b_after, 0x02);
    std::set<int> every_register;
    for (int reg = 0; reg < 64; ++reg) every_register.insert(reg);
    EXPECT_EQ(hold.read, every_register);
    EXPECT_TRUE(hold.written.empty());
    EXPECT_TRUE(hold.touched_outside.empty());
    EXPECT_TRUE(hold.only_chip_inside);
    EXPECT_TRUE(hold.nmi_left_alone);
    EXPECT_FALSE(hold.chip_after_files) << "a chip access after the file work began";
}

// Either case of Y replaces the old copy. The other keys tried here count as a no, among them
// Enter, Escape and F1, which has no character at all.
TEST(Cfgvault, OverwriteQuestionDecidesByOneKey)
{
    struct Case {
        platform::KeystrokeWord answer;
        bool replaced;
    } cases[] = {
        {keystroke::for_character('y').value(), true},  {keystroke::for_character('Y').value(), true},
        {keystroke::for_character('n').value(), false}, {keystroke::enter, false},
        {keystroke::escape, false},                     {keystroke::for_character('1').value(), false},
        {keystroke::f1, false},
    };
    for (const Case& c : cases) {
        Scenario s;
        // A new image is made of numbers and line ends, so any rest of the longer old file would
        // show itself by the word "trailing".
        std::string old = image_text(7) + "trailing bytes of an older, longer file\r\n";
        s.write_file("CONF.SAV", old);
        s.type("2");
        s.at(title_ticks + 10, [&, c](platform::sim::SimMachine& m) {
            EXPECT_EQ(s.trimmed_row(4),
                      "     The file CONF.SAV exists already.  Are you sure you want to change it?");
            EXPECT_EQ(s.trimmed_row(5), "     You may destroy good data! (Y/N)");
            EXPECT_EQ(m.cursor().row, 4);
            EXPECT_EQ(m.cursor().column, 37);
            m.keyboard().press_key(c.answer);
        });
        // After a yes this Enter leaves the message. After a no the menu is back already and
        // ignores it, so one script of keys serves every case.
        s.at(title_ticks + 30, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::enter); });
        s.at(title_ticks + 40, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::for_character('5').value()); });
        EXPECT_EQ(run_cfgvault(s), 0);
        std::string now = s.read_file("CONF.SAV");
        if (c.replaced) {
            EXPECT_NE(now, old);
            EXPECT_EQ(now.find("trailing"), std::string::npos);
        } else {
            EXPECT_EQ(now, old);
        }
    }
}

// The kernels differ in how they refuse a rename onto the file's own name:
// the overwrite question must come either way.
TEST(Cfgvault, ExistenceTestTakesARenameRefusedWith5Or80AsAFileThatExists)
{
    using platform::DosError;
    // Whether the file exists is asked by renaming it to its own name: a refusal because the name
    // is taken means it is there, file_not_found that it is not. The other answers must keep their
    // own meaning, or a drive that is not ready would pass for a file to overwrite.
    struct Case {
        DosError answer;
        cmos::Error error;
    } cases[] = {
        {DosError::access_denied, cmos::error::file_already_exists},
        {DosError::file_exists, cmos::error::file_already_exists},
        {DosError::file_not_found, cmos::error::file_not_found},
        {DosError::path_not_found, cmos::error::path_not_found},
        {DosError::not_same_device, cmos::error::rename_across_disks},
        {DosError::drive_not_ready, cmos::error::illegal_function_call},
        {DosError::none, cmos::error::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cmos::error_from_self_rename(c.answer).number, c.error.number) << static_cast<int>(c.answer);
    // Any other call refused because a name is taken reads the same on every kernel.
    EXPECT_EQ(cmos::error_from_dos(DosError::file_exists).number, cmos::error_from_dos(DosError::access_denied).number);
}

// The first save is called off with N and writes nothing, yet the second is refused: having chosen
// option 2 once is enough. The old image must come through both.
TEST(Cfgvault, SecondSaveInARunIsRefusedWhateverBecameOfTheFirst)
{
    Scenario s;
    s.write_file("CONF.SAV", image_text(7));
    s.type("2").type("n").type("2");
    s.at(title_ticks + 40, [&](platform::sim::SimMachine& m) {
        EXPECT_EQ(s.trimmed_row(3), "     First quit the program and fix the problem you had before!");
        EXPECT_EQ(s.trimmed_row(4), "     THEN you can save your CMOS RAM contents.");
        m.keyboard().press_key(keystroke::enter);
    });
    s.at(title_ticks + 50, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::for_character('5').value()); });
    EXPECT_EQ(run_cfgvault(s), 0);
    EXPECT_EQ(s.read_file("CONF.SAV"), image_text(7));
}

TEST(Cfgvault, FailedSaveKeepsTheOldCopyAndLeavesNoNewOne)
{
    using platform::sim::DiskCondition;
    struct Case {
        DiskCondition condition;
        // Handed to the disk with the condition. 100 bytes are too few for even the shortest image
        // of 192, and 0 leaves no room at all.
        uint32_t free_bytes;
        bool after_the_question; // else from the start
    } cases[] = {
        {DiskCondition::full, 100, true},
        {DiskCondition::full, 0, true},
        {DiskCondition::write_protected, 0, true},
        {DiskCondition::not_ready, 0, true},
        // DOS finds the name on a protected disk: only the write after "Y" fails.
        {DiskCondition::write_protected, 0, false},
        // Nothing can be read: the existence test fails already.
        {DiskCondition::not_ready, 0, false},
    };
    for (const Case& c : cases) {
        Scenario s;
        s.write_file("CONF.SAV", image_text(7));
        s.type("2");
        if (!c.after_the_question) s.machine.disk().set_condition(c.condition, c.free_bytes);
        s.at(title_ticks + 10, [&, c](platform::sim::SimMachine& m) {
            bool asked = c.after_the_question || c.condition != DiskCondition::not_ready;
            EXPECT_EQ(shows(s, "You may destroy good data!"), asked);
            // The error screen is up already and waits for any key. A Y pressed now would leave it
            // before the check at title_ticks + 40.
            if (!asked) return;
            // The existence test has passed by now, so the failure falls on the writing of the new
            // copy.
            if (c.after_the_question) m.disk().set_condition(c.condition, c.free_bytes);
            m.keyboard().press_key(keystroke::for_character('y').value());
        });
        s.at(title_ticks + 40, [&](platform::sim::SimMachine& m) {
            EXPECT_EQ(s.trimmed_row(3), "     There was an error in the data written to the disk.  Check to make");
            EXPECT_EQ(s.trimmed_row(7), "     Press any key to continue...");
            EXPECT_EQ(m.disk().open_files(), 0);
            // The disk is put right before the key, so that the way back to the menu meets a
            // working one.
            m.disk().set_condition(DiskCondition::ok);
            m.keyboard().press_key(keystroke::enter);
        });
        s.at(title_ticks + 50, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::for_character('5').value()); });
        EXPECT_EQ(run_cfgvault(s), 0);
        EXPECT_EQ(s.read_file("CONF.SAV"), image_text(7));
        EXPECT_EQ(files_in(s), only_the_image);
        EXPECT_EQ(top(s, menu.size()), menu);
    }
}

TEST(Cfgvault, ReadBackMismatchIsErrorOneAndKeepsTheOldCopy)
{
    Scenario s;
    s.write_file("CONF.SAV", image_text(7));
    s.type("2");
    // The disk gives back other bytes than it took: the new copy is spoilt
    // as soon as it is written.
    s.at(title_ticks + 10, [&](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::for_character('y').value()); });
    s.machine.probe().written_file_closed_observer = [](const std::filesystem::path& path) {
        // Opening with trunc drops all that the program wrote: the read-back finds the single
        // number 1 where 64 are due.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "1\r\n";
    };
    s.at(title_ticks + 40, [&](platform::sim::SimMachine& m) {
        EXPECT_TRUE(shows(s, "There was an error in the data written to the disk."));
        m.keyboard().press_key(keystroke::enter);
    });
    s.at(title_ticks + 50, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::for_character('5').value()); });
    EXPECT_EQ(run_cfgvault(s), 0);
    // The file just written was spoilt and the old image is whole, so the new copy cannot have
    // been written over CONF.SAV before it was read back.
    EXPECT_EQ(s.read_file("CONF.SAV"), image_text(7));
    EXPECT_EQ(files_in(s), only_the_image);
}

TEST(Cfgvault, RestoreWritesTheFileBackInOnePass)
{
    Scenario s;
    std::string file;
    // Register number plus 100 gives each ordinary register a value of its own within a byte, so a
    // line written to the wrong register shows: 20h gets 32 + 100 = 132, 3Fh gets 163. Registers A
    // to D get values of their own; B's 06h differs from the 02h in the chip.
    for (int reg = 0; reg < 64; ++reg) file += std::to_string(reg == 0x0B ? 0x06 : reg == 0x0C ? 0 : reg == 0x0D ? 0x80 : reg == 0x0A ? 0x26 : reg + 100) + "\r\n";
    s.write_file("CONF.SAV", file);
    s.machine.chip().poke(cmos_reg::register_b, 0x02);
    s.machine.chip().set_battery(false);
    s.machine.chip().set_battery(true);
    s.type("3");
    s.at(title_ticks + 10, [&](platform::sim::SimMachine& m) {
        EXPECT_EQ(s.trimmed_row(3), "     Attempting to write the disk file back to CMOS RAM....");
        EXPECT_EQ(s.trimmed_row(5), "     The CMOS RAM has been successfully restored.  You will probably have to");
        EXPECT_EQ(s.trimmed_row(6), "     reset the time of day and date using option 4.");
        m.keyboard().press_key(keystroke::enter);
    });
    s.at(title_ticks + 20, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::for_character('5').value()); });
    EXPECT_EQ(run_cfgvault(s), 0);
    EXPECT_EQ(s.machine.chip().peek(0x20), 132);
    EXPECT_EQ(s.machine.chip().peek(0x3F), 163);
    EXPECT_EQ(s.machine.chip().peek(cmos_reg::register_b), 0x02); // as before the restore, not the file's 06h
}

TEST(Cfgvault, RestoreRetriesUpToFivePasses)
{
    struct Case {
        int failing_passes;
        bool restored;
    } cases[] = {{0, true}, {1, true}, {4, true}, {5, false}};
    for (const Case& c : cases) {
        Scenario s;
        s.write_file("CONF.SAV", image_text(7));
        // A chip that takes register 20h only from a given pass on.
        int passes = 0;
        s.machine.probe().port_write_observer = [&](platform::sim::SimMachine& m, uint16_t port, uint8_t value) {
            // Port 71h carries the data. Which register it goes to is the chip's index, chosen
            // through port 70h before.
            if (port != 0x71) return;
            if (m.chip().index() == cmos_reg::register_b && value == 0x82) ++passes; // a pass begins with its hold
            // The 7 from the file is replaced by 0 at once, so the pass finds a difference when it
            // compares.
            if (m.chip().index() == 0x20 && passes <= c.failing_passes) m.chip().poke(0x20, 0);
        };
        s.type("3");
        s.at(title_ticks + 20, [&](platform::sim::SimMachine& m) {
            EXPECT_EQ(shows(s, "successfully restored"), c.restored);
            EXPECT_EQ(shows(s, "There was an error in the data written"), !c.restored);
            m.keyboard().press_key(keystroke::enter);
        });
        s.at(title_ticks + 30, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::for_character('5').value()); });
        EXPECT_EQ(run_cfgvault(s), 0);
        // Four bad passes are followed by a good fifth, 4 + 1 = 5. With five bad ones the limit
        // cuts 5 + 1 down to 5, and the error is shown.
        EXPECT_EQ(passes, std::min(c.failing_passes + 1, 5));
        EXPECT_EQ(s.machine.chip().peek(cmos_reg::register_b), 0x02);
    }
}

TEST(Cfgvault, RestoreLeavesTheChipUntouchedForAMissingShortOrDamagedFile)
{
    // 63 * 3 bytes keep 63 whole lines, one too few. Offset 20 * 3 is the digit of register 20,
    // which becomes 300 or -1, neither of which fits a byte.
    struct Case {
        std::optional<std::string> file;
        std::string_view shown;
        size_t tones;
    } cases[] = {
        {std::nullopt, "     Uh-oh!!  You've got a problem!!", 6},
        {image_text(9).substr(0, 63 * 3), "There was an error in the data written", 0},
        {image_text(9).replace(20 * 3, 1, "300"), "There was an error in the data written", 0},
        {image_text(9).replace(20 * 3, 1, "-1"), "There was an error in the data written", 0},
    };
    for (const Case& c : cases) {
        Scenario s;
        if (c.file) s.write_file("CONF.SAV", *c.file);
        s.type("3");
        // The alarm for a missing file takes six tones of 5 ticks, 30 in all, so it is over by
        // this look.
        s.at(title_ticks + 60, [&](platform::sim::SimMachine& m) {
            EXPECT_TRUE(shows(s, c.shown)) << c.shown;
            m.keyboard().press_key(keystroke::enter);
        });
        s.at(title_ticks + 70, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::for_character('5').value()); });
        platform::sim::Mc146818 before = s.machine.chip();
        EXPECT_EQ(run_cfgvault(s), 0);
        // Registers 0 to 0Dh are the clock and its status, which may change by themselves during
        // the run; from 0Eh on a change could come only from a write.
        for (int reg = 0x0E; reg < 64; ++reg) EXPECT_EQ(s.machine.chip().peek(reg), before.peek(reg)) << reg;
        EXPECT_EQ(top(s, menu.size()), menu);
        ASSERT_EQ(s.machine.probe().tones().size(), c.tones);
        for (size_t i = 0; i < c.tones; ++i) {
            // The tones go 400, 800, 400 Hz and so on, 5 ticks each, every one starting on the
            // tick where the one before it ended.
            EXPECT_EQ(s.machine.probe().tones()[i].frequency_hz, i % 2 ? 800u : 400u);
            EXPECT_EQ(s.machine.probe().tones()[i].end_tick - s.machine.probe().tones()[i].start_tick, 5u);
            if (i) {
                EXPECT_EQ(s.machine.probe().tones()[i].start_tick, s.machine.probe().tones()[i - 1].end_tick);
            }
        }
    }
}

TEST(Cfgvault, MissingFileTextAppearsWhileTheSixthToneSounds)
{
    Scenario s;
    s.type("3");
    s.limit(2000);
    std::optional<bool> text_during_sixth; // looked at once, as the sixth tone ends
    s.machine.probe().port_write_observer = [&](platform::sim::SimMachine& m, uint16_t port, uint8_t) {
        // Port 61h switches the speaker, and an end_tick other than 0 marks a finished tone. This
        // first holds at the write that ends the sixth one; once the optional is filled, later
        // writes do not look again.
        if (port == 0x61 && m.probe().tones().size() == 6 && m.probe().tones().back().end_tick != 0 && !text_during_sixth)
            text_during_sixth = shows(s, "Uh-oh!!");
    };
    s.at(title_ticks + 60, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::enter); });
    s.at(title_ticks + 70, [](platform::sim::SimMachine& m) { m.keyboard().press_key(keystroke::for_character('5').value()); });
    EXPECT_EQ(run_cfgvault(s), 0);
    // An empty optional is not equal to true, so the test also fails if the look never took place.
    EXPECT_EQ(text_during_sixth, true);
}

// Each key has its place: 3 raises the alarm, Enter leaves it, 2 saves, Enter leaves the message.
// If the overwrite question came, that last Enter would answer it with a no and no image would be
// written.
TEST(Cfgvault, AfterTheMissingFileAlarmASaveIsAskedNothing)
{
    Scenario s;
    s.type("3").type(keystroke::enter).type("2").type(keystroke::enter).type("5");
    EXPECT_EQ(run_cfgvault(s), 0);
    EXPECT_GE(s.read_file("CONF.SAV").size(), 192u);
    EXPECT_EQ(top(s, menu.size()), menu);
}

TEST(Cfgvault, ErrorWhileTheTrapHandlesAnotherEndsWithTheFatalReport)
{
    Scenario s;
    s.key_at(30, keystroke::for_character('x').value()); // after the pause, not discarded
    int code = s.run([](platform::Machine& m) {
        cfgvault::Program program(m);
        program.console.clear_screen();
        // Sets up by hand what an error inside the trap would find, so that trap prints the fatal
        // report instead of handling the error.
        program.trap_state = cfgvault::TrapState::handling;
        (void)cfgvault::trap(program, cmos::error::disk_not_ready);
    });
    EXPECT_EQ(code, 0);
    // The 44 characters end with the word "address"; the address itself is not compared.
    EXPECT_EQ(s.trimmed_row(2).substr(0, 44), "Disk not ready in module CFGVAULT at address");
    EXPECT_EQ(s.trimmed_row(4), "Hit any key to return to system");
    EXPECT_EQ(cfgvault::error_text(cmos::Error{99}), "Unprintable error");
}
