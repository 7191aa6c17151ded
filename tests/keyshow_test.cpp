/*
 * Runs the keyshow program on a simulated machine and compares what it leaves behind: standard
 * output, screen rows, cursor, exit code and keyboard buffer. Keys and machine state are set up on
 * a Scenario first, because run_keyshow returns when the program has ended. The expected output is
 * one string, the header from a fixture file followed by a fixed-width line for each pass, so a
 * stray line break or blank shows up too. The last test takes the path where the program refuses
 * to start.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "keys/keyshow.h"
#include "tests/support/sim_harness.h"

using kit_test::Scenario;
namespace keystroke = platform::sim::keystroke;

namespace {

const std::vector<std::string> header_lines = kit_test::fixture_lines("keys/keyshow_header.txt");

std::string header()
{
    // The fixture lines carry no line ends, so CR LF is put back here to match the output byte for
    // byte.
    std::string text;
    for (const std::string& line : header_lines) text += line + "\r\n";
    return text;
}

// The 41-character value line for one pass.
std::string value_line(uint16_t buffer_code, uint16_t new_code, uint16_t old_code)
{
    // Three fields of five characters, two gaps of ten blanks and three blanks at either end make
    // 41, which leaves room in the buffer for the terminator. 0x011B prints as 011BH.
    char line[64];
    std::snprintf(line, sizeof line, "   %04XH          %04XH          %04XH   ", buffer_code, new_code, old_code);
    return line;
}

std::string trimmed(std::string line)
{
    // For a line of blanks, or an empty one, find_last_not_of gives npos; adding 1 wraps to 0 and
    // the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

int run_keyshow(Scenario& s)
{
    return s.run(kit_test::Program{"KEYSHOW", [](platform::Machine& m) { keyshow::run(m); }});
}

// The high byte is the scan code and the low byte the character: 1Eh with 61h, the letter a.
constexpr platform::KeystrokeWord key_a = 0x1E61;
constexpr platform::KeystrokeWord key_x = 0x2D78;
constexpr platform::KeystrokeWord control_left_bracket = 0x1A1B; // character 1Bh, not the Esc key
constexpr platform::KeystrokeWord keypad_ctrl_enter = 0xE00A;
constexpr platform::KeystrokeWord keypad_slash = 0xE02F;

} // namespace

TEST(Keyshow, EscShowsItsLineUnderTheHeaderAndEnds)
{
    Scenario s;
    // The cursor counts rows from 0 and trimmed_row from 1, so this Q stands in row 21 for the
    // check below.
    s.machine.set_cursor({20, 5});
    s.machine.write_character('Q');
    s.type(keystroke::escape);
    EXPECT_EQ(run_keyshow(s), 0);
    for (size_t i = 0; i < header_lines.size(); ++i) EXPECT_EQ(s.trimmed_row(static_cast<int>(i) + 1), header_lines[i]);
    EXPECT_EQ(s.row(10).substr(0, 41), value_line(0x011B, 0x011B, 0x011B));
    EXPECT_EQ(s.trimmed_row(21), ""); // the screen was cleared
    // No line break follows the value line, so the cursor rests just behind its 41 characters on
    // the tenth screen row.
    EXPECT_EQ(s.machine.cursor().row, 9);
    EXPECT_EQ(s.machine.cursor().column, 41);
    EXPECT_EQ(s.machine.keyboard().buffered_keystrokes(), 0);
    EXPECT_EQ(s.machine.probe().standard_output(), header() + value_line(0x011B, 0x011B, 0x011B));
}

TEST(Keyshow, SetsTheVideoModeItFound)
{
    Scenario s;
    s.machine.set_video_mode(7);
    // Drops the entry of this test's own mode change, so that the front entry checked below
    // belongs to what follows.
    s.machine.probe().clear_trace();
    s.type(keystroke::escape);
    EXPECT_EQ(run_keyshow(s), 0);
    EXPECT_EQ(s.machine.video_mode(), 7);
    ASSERT_FALSE(s.machine.probe().trace().empty());
    EXPECT_EQ(s.machine.probe().trace().front().kind, platform::sim::TraceEntry::Kind::screen);
}

TEST(Keyshow, KeystrokeSequencesGiveOneLinePerPass)
{
    struct Case {
        const char* name;
        std::vector<platform::KeystrokeWord> before_start; // already in the buffer
        std::vector<platform::KeystrokeWord> typed;        // each once the one before is taken
        std::vector<std::string> lines;
    };
    // A line holds the code in the buffer, then the new service's, then the old one's. With F12,
    // x, a and Esc waiting, the old service drops F12 and reports x, giving 8600H 8600H 2D78H; x
    // is taken in that pass and gets no line of its own.
    const Case cases[] = {
        {"F11 has no old form: dropped, and the next key's line replaces it",
         {},
         {keystroke::f11, key_a, keystroke::escape},
         {value_line(0x8500, 0x8500, 0x0000), value_line(key_a, key_a, key_a), value_line(0x011B, 0x011B, 0x011B)}},
        {"the old service changes a grey cursor key",
         {},
         {keystroke::grey_up, keystroke::escape},
         {value_line(0x48E0, 0x48E0, 0x4800), value_line(0x011B, 0x011B, 0x011B)}},
        {"keypad Enter, Ctrl+keypad Enter and keypad slash: E0h translated before the old service drops anything",
         {},
         {keystroke::keypad_enter, keypad_ctrl_enter, keypad_slash, keystroke::escape},
         {value_line(0xE00D, 0xE00D, 0x1C0D), value_line(0xE00A, 0xE00A, 0x1C0A), value_line(0xE02F, 0xE02F, 0x352F),
          value_line(0x011B, 0x011B, 0x011B)}},
        {"keys typed before the start, one per pass",
         {key_a, key_x, keystroke::escape},
         {},
         {value_line(key_a, key_a, key_a), value_line(key_x, key_x, key_x), value_line(0x011B, 0x011B, 0x011B)}},
        {"a dropped key at the head: old code and read concern the key behind it",
         {keystroke::f12, key_x, key_a, keystroke::escape},
         {},
         {value_line(0x8600, 0x8600, key_x), value_line(key_a, key_a, key_a), value_line(0x011B, 0x011B, 0x011B)}},
        {"Esc behind a dropped key ends the program whatever the buffer code",
         {keystroke::f11, keystroke::escape},
         {},
         {value_line(0x8500, 0x8500, 0x011B)}},
        {"character 1Bh on another key is not Esc",
         {},
         {control_left_bracket, keystroke::escape},
         {value_line(0x1A1B, 0x1A1B, 0x1A1B), value_line(0x011B, 0x011B, 0x011B)}},
    };
    for (const Case& c : cases) {
        // A new machine for each case, since output and buffered keys would carry over.
        Scenario s;
        for (auto word : c.before_start) s.machine.keyboard().press_key(word);
        for (auto word : c.typed) s.type(word);
        EXPECT_EQ(run_keyshow(s), 0) << c.name;
        std::string expected = header();
        for (const std::string& line : c.lines) expected += line; // no line break between passes
        EXPECT_EQ(s.machine.probe().standard_output(), expected) << c.name;
        // On the screen each pass overwrites row 10, so the last line alone is left there, while
        // standard output keeps them all.
        EXPECT_EQ(s.trimmed_row(10), trimmed(c.lines.back())) << c.name;
        EXPECT_EQ(s.trimmed_row(11), "") << c.name;
        EXPECT_EQ(s.machine.keyboard().buffered_keystrokes(), 0) << c.name;
    }
}

TEST(Keyshow, WaitsForAKeyThatComesLater)
{
    Scenario s;
    s.key_at(100, key_a).key_at(200, keystroke::escape);
    EXPECT_EQ(run_keyshow(s), 0);
    // A program that took an empty buffer for the end of input would stop before the Esc at tick
    // 200.
    EXPECT_GE(s.tick(), 200u);
    EXPECT_EQ(s.machine.probe().standard_output(), header() + value_line(key_a, key_a, key_a) + value_line(0x011B, 0x011B, 0x011B));
}

TEST(Keyshow, RedirectedOutputGetsHeaderAndLinesWhileTheScreenIsOnlyCleared)
{
    Scenario s;
    s.machine.set_cursor({3, 0});
    s.machine.write_character('Q');
    s.machine.redirect_standard_output(true);
    s.type(key_a).type(keystroke::f11).type(keystroke::escape);
    EXPECT_EQ(run_keyshow(s), 0);
    EXPECT_EQ(s.machine.probe().standard_output(), header() + value_line(key_a, key_a, key_a) + value_line(0x8500, 0x8500, 0)
                                               + value_line(0x011B, 0x011B, 0x011B));
    // Blank rows show both that the Q was cleared and that the redirected header and lines did not
    // reach the screen.
    for (const std::string& row : s.screen()) EXPECT_EQ(row, "");
}

TEST(Keyshow, WithoutTheEnhancedKeyboardItRefusesAndLeavesScreenAndBuffer)
{
    Scenario s;
    s.machine.keyboard().set_enhanced(false);
    s.machine.set_video_mode(7);
    s.machine.set_cursor({2, 0});
    s.machine.write_character('Q');
    // The message starts at row 5 counted from 0, which is row 6 for trimmed_row. Its three line
    // ends take the cursor to row 8.
    s.machine.set_cursor({5, 0});
    s.machine.keyboard().press_key(key_a);
    s.machine.probe().clear_trace();
    EXPECT_EQ(run_keyshow(s), 255);
    EXPECT_EQ(s.machine.probe().standard_output(), "You must have an Enhanced Keyboard (101/102 keys) and\r\n"
                                           "a BIOS that supports extended keyboard services to\r\n"
                                           "run this program.\r\n");
    EXPECT_EQ(s.trimmed_row(3), "Q");
    EXPECT_EQ(s.trimmed_row(6), "You must have an Enhanced Keyboard (101/102 keys) and");
    EXPECT_EQ(s.trimmed_row(8), "run this program.");
    EXPECT_EQ(s.machine.cursor().row, 8);
    EXPECT_EQ(s.machine.video_mode(), 7);
    // The key pressed beforehand is still waiting, so the refusal comes before any key is taken.
    EXPECT_EQ(s.machine.keyboard().buffered_keystrokes(), 1);
}
