// The command-line reader the four programs share, and the help every one
// of them gives for /? without touching the machine.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit_program_headers.h"
#include "kit_programs.h"
#include "platform/version.h"
#include "program/command_line.h"
#include "tests/support/sim_harness.h"

using kit_test::Scenario;
namespace command_line = program::command_line;

namespace {

// Calls take_switch until it returns false. Each call must move the front of tail past the word it
// took, or the loop would not end; tail is a view passed by value, so the caller's string stays
// whole. Every word is copied out before the next call reuses the one Switch.
std::vector<std::string> switches_of(std::string_view tail)
{
    std::vector<std::string> words;
    command_line::Switch word;
    while (command_line::take_switch(tail, word)) words.emplace_back(word.text());
    return words;
}

struct Program {
    const char* name;
    std::function<void(platform::Machine&)> run;
    std::string_view help_text;
};

// Makes one table row from an entry of KIT_PROGRAMS. The first argument serves as a scope name, so
// whatever it names must supply both run and help_text; the presentation argument is accepted but
// not used.
#define KIT_TEST_PROGRAM(program, dos_name, presentation) \
    {dos_name, [](platform::Machine& m) { program::run(m); }, program::help_text},
const Program programs[] = {KIT_PROGRAMS(KIT_TEST_PROGRAM)};
#undef KIT_TEST_PROGRAM

} // namespace

TEST(CommandLine, SwitchesArePartedByBlanksAndBySlashesWithQuotesDropped)
{
    struct Case {
        std::string tail;
        std::vector<std::string> words;
    };
    // A slash outside quotes begins a new word even without a blank, so "//" gives two words of
    // one character each. An empty pair of quotes still counts as a word.
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {" /E /T:30", {"/E", "/T:30"}},
        {"/E/T:30", {"/E", "/T:30"}},       // as DOS's own commands take them
        {"/?", {"/?"}},                     // typed right behind the name
        {" x/? ", {"x", "/?"}},
        {" \"/E\" \"/T:5\"", {"/E", "/T:5"}}, // the host programs quote every word
        {" \"a/b\" c", {"a/b", "c"}},       // a quoted slash parts nothing
        {" \"\" /E", {"", "/E"}},
        {" -? //", {"-?", "/", "/"}},
    };
    for (const Case& c : cases) EXPECT_EQ(switches_of(c.tail), c.words) << "tail [" << c.tail << "]";
}

TEST(CommandLine, HelpIsAskedByQuestionMarkOrHInEitherCaseAnywhere)
{
    struct Case {
        std::string tail;
        bool help;
    };
    // The refused rows mark the limits: the word must match whole, so "/help" and "/?x" fail, and
    // "-h" is not taken although "-?" is. A blank parts "/" from "?", and inside quotes it stays
    // in the word, which then fails too.
    const Case cases[] = {
        {" /?", true},   {"/?", true},     {"  /?  ", true},  {" -?", true},    {" /h", true},
        {" /H", true},   {" /E /?", true}, {" /E/?", true},   {" 1 /?", true},  {" \"/?\"", true},
        {"", false},     {" ?", false},    {" / ?", false},   {" /?x", false},  {" -h", false},
        {" /help", false}, {" /E", false}, {" \"/ ?\"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(command_line::asks_for_help(c.tail), c.help) << "tail [" << c.tail << "]";
}

TEST(CommandLine, AHelpTextMustFitOneScreenInCrLfLines)
{
    const std::string line78(78, 'x');
    std::string lines22;
    for (int i = 0; i < 22; ++i) lines22 += "x\r\n";
    // Each limit is tried on both sides: 78 characters before the CR LF pass and 79 fail, 22 lines
    // pass and 23 fail.
    EXPECT_TRUE(command_line::fits_help_screen(line78 + "\r\n"));
    EXPECT_TRUE(command_line::fits_help_screen(lines22));
    EXPECT_FALSE(command_line::fits_help_screen(line78 + "x\r\n"));
    EXPECT_FALSE(command_line::fits_help_screen(lines22 + "x\r\n"));
    EXPECT_FALSE(command_line::fits_help_screen("bare\nline\r\n"));
    EXPECT_FALSE(command_line::fits_help_screen("lone\rreturn\r\n"));
    EXPECT_FALSE(command_line::fits_help_screen("no line end"));
    EXPECT_FALSE(command_line::fits_help_screen(""));
}

TEST(Help, EveryProgramsHelpNamesItAndTheKitsVersionFirst)
{
    for (const Program& p : programs) {
        // Without a CR LF, find gives npos and substr then takes the whole text.
        std::string first_line(p.help_text.substr(0, p.help_text.find("\r\n")));
        // With a start position of 0, rfind can match only at the very beginning, so this tests
        // for a prefix without searching the rest of the line.
        EXPECT_EQ(first_line.rfind(std::string(p.name) + " " + std::string(kit::version) + " - ", 0), 0u) << first_line;
        EXPECT_TRUE(command_line::fits_help_screen(p.help_text)) << p.name;
        EXPECT_NE(p.help_text.find("Errorlevel"), std::string_view::npos) << p.name;
        EXPECT_NE(p.help_text.find("/?"), std::string_view::npos) << p.name;
    }
}

TEST(Help, SlashQuestionMarkWritesTheHelpEndsWithZeroAndTouchesNothing)
{
    const std::vector<std::vector<std::string>> command_lines = {{"/?"}, {"-?"}, {"/h"}, {"/H"}, {"/E", "/?"}};
    for (const Program& p : programs) {
        for (const auto& words : command_lines) {
            std::string shown = std::string(p.name) + " " + ::testing::PrintToString(words);
            Scenario s;
            s.write_file("conf.sav", "1\r\n"); // a file that would make every program act
            // This setup call must not add to typematic_calls, which is expected to be 0 after the
            // run.
            s.machine.keyboard().restore_typematic(2, 7);
            std::vector<uint8_t> chip_before;
            for (int reg = 0; reg < 64; ++reg) chip_before.push_back(s.machine.chip().peek(reg));
            s.machine.redirect_standard_output(true);
            s.machine.set_arguments(words);
            // Cleared after the file, keyboard and chip have been prepared, so that an entry found
            // afterwards comes from the run and not from the setup.
            s.machine.probe().clear_trace();

            EXPECT_EQ(s.run(p.run), 0) << shown;

            EXPECT_EQ(s.machine.probe().standard_output(), p.help_text) << shown;
            // Output redirected: not even the screen may be touched.
            EXPECT_TRUE(s.machine.probe().trace().empty()) << shown << ": a port, a file or the screen was touched";
            EXPECT_TRUE(s.machine.probe().tones().empty()) << shown;
            EXPECT_EQ(s.machine.keyboard().typematic_calls(), 0) << shown;
            for (int reg = 0; reg < 64; ++reg) EXPECT_EQ(s.machine.chip().peek(reg), chip_before[size_t(reg)]) << shown;
            EXPECT_EQ(s.read_file("conf.sav"), "1\r\n") << shown;
        }
    }
}

TEST(Help, KeyshowAndRatesetGiveTheirHelpWithoutAnEnhancedKeyboardToo)
{
    // The two programs are picked by position, so this test depends on the order of KIT_PROGRAMS:
    // its third and fourth entries must stay the ones named above.
    for (const Program& p : {programs[2], programs[3]}) {
        Scenario s;
        s.machine.keyboard().set_enhanced(false);
        s.machine.set_arguments({"/?"});
        EXPECT_EQ(s.run(p.run), 0) << p.name;
        // Standard output is not redirected here, unlike in the test before, and the help must
        // still arrive there.
        EXPECT_EQ(s.machine.probe().standard_output(), p.help_text) << p.name;
    }
}
