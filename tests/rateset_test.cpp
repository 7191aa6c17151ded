/*
 * Runs the typematic program on a simulated machine, with a fresh Scenario for each command line,
 * and compares the exit code, the bytes of standard output and the delay and rate that reached the
 * keyboard. The two command line tests call the word splitter and the number converter directly,
 * with no machine. Arguments, keyboard kind and redirection have to be set before run_rateset, as
 * the program runs to its end inside that call.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "keys/rateset.h"
#include "keys/rateset_command_line.h"
#include "program/command_line.h"
#include "tests/support/sim_harness.h"

using kit_test::Scenario;

namespace {

// The last line gets its CR LF too, and an empty list gives an empty string.
std::string crlf_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Read before main starts, so a missing fixture stops the whole test binary, not one test. The
// strings below are built in this order, and usage has to stay after usage_lines.
const std::vector<std::string> usage_lines = kit_test::fixture_lines("keys/rateset_usage.txt");
const std::string usage = crlf_lines(usage_lines);
const std::string keyboard_missing = crlf_lines({"You must have a 101/102 key keyboard and supporting BIOS", "to use this program."});
// Held without its line break, because the short write test counts bytes of the text alone.
const std::string confirmation_text = "New keyboard typematic values have been set";
const std::string confirmation = confirmation_text + "\r\n";

// Gives the exit code, or -1 if the program returned without ending.
int run_rateset(Scenario& s)
{
    return s.run(kit_test::Program{"RATESET", [](platform::Machine& m) { rateset::run(m); }});
}

// The words of a raw tail, with their quote marks dropped as the program sees them.
std::vector<std::string> words_of(std::string_view tail)
{
    std::vector<std::string> words;
    // The loop works on this function's own view, which take_word shortens from the front. An
    // empty word still counts as a word here; only the lack of one ends the loop, so a tail of ""
    // and 5 gives two words.
    while (auto word = program::command_line::take_word(tail)) {
        std::string text;
        // Quotes go only after the split, when they have done their grouping: "1 2" arrives as one
        // word with its blank and leaves as 1 2.
        for (char c : *word)
            if (c != '"') text += c;
        words.push_back(text);
    }
    return words;
}

} // namespace

TEST(RatesetCommandLine, SplitsADosTailAtBlanksAndTabsWithQuotesGrouping)
{
    struct Case {
        std::string tail;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {" 3 31", {"3", "31"}},
        {"\t3\t\t31  ", {"3", "31"}},
        {" \"2\" 5", {"2", "5"}},
        {" \"1 2\"", {"1 2"}},
        {" \"1\t2\"x 3", {"1\t2x", "3"}},
        {" a\"b c\"d e", {"ab cd", "e"}},
        {" \"\" 5", {"", "5"}},           // an empty quoted word is still a word
        {" 1 \"2 3", {"1", "2 3"}},       // an unclosed quote runs to the end
        {" 1 2 3", {"1", "2", "3"}},
    };
    // The brackets make leading and trailing blanks visible in a failure message.
    for (const Case& c : cases) EXPECT_EQ(words_of(c.tail), c.words) << "tail [" << c.tail << "]";
}

TEST(RatesetCommandLine, ConvertsLeadingDigitsWithSignAndSaturatesBeyond16Bits)
{
    struct Case {
        std::string word;
        std::optional<int16_t> code; // none: no digit before the conversion stops
    };
    // Saturation keeps a large number out of the valid range: 65539 cut to 16 bits would be 3, a
    // good delay, but it becomes 32767. Blanks are passed over before a sign but not after it, so
    // "+ 3" has no number.
    const Case cases[] = {
        {"3", 3},          {"+2", 2},          {"-1", -1},         {"2.5", 2},
        {"10abc", 10},     {"0031", 31},       {" \t7", 7},         {"-0", 0},
        {"\"1\"2", 12},    {"\" 2\"", 2},      {"32767", 32767},   {"32768", 32767},
        {"-32768", -32768}, {"-32769", -32768}, {"65539", 32767},  {"99999999999", 32767},
        {"x", {}},         {"a", {}},          {"abc10", {}},      {"", {}},
        {"\"\"", {}},        {"-", {}},          {"+", {}},          {"+ 3", {}},
        {"--1", {}},       {".5", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(rateset::code_from_word(c.word), c.code) << "word [" << c.word << "]";
}

TEST(Rateset, CommandLinesAndTheirOutcome)
{
    struct Case {
        std::vector<std::string> words;
        std::optional<std::pair<int, int>> set; // delay and rate handed to the BIOS; none: usage screen
    };
    // The edges are tried from both sides: delay 3 and rate 31 are taken, 4 and 32 are refused.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"1"}, std::nullopt},
        {{"1", "2", "3"}, std::nullopt},
        {{"1 2"}, std::nullopt}, // two numbers in one pair of quotes are one word
        {{"3", "31"}, {{3, 31}}},
        {{"0", "0"}, {{0, 0}}},
        {{"4", "0"}, std::nullopt},
        {{"0", "32"}, std::nullopt},
        {{"-1", "0"}, std::nullopt},
        {{"0", "-1"}, std::nullopt},
        {{"65539", "0"}, std::nullopt},  // would wrap to 3 in 16 bits
        {{"0", "65567"}, std::nullopt},  // would wrap to 31
        {{"-65535", "0"}, std::nullopt}, // would wrap to 1
        {{"+2", "5"}, {{2, 5}}},
        {{"2.5", "7"}, {{2, 7}}},
        {{"1", "10abc"}, {{1, 10}}},
        {{" 2", "-0"}, {{2, 0}}},
        {{"x", "y"}, std::nullopt}, // no digits at all: not the fastest setting
        {{"1", "a"}, std::nullopt},
        {{"abc10", "5"}, std::nullopt},
        {{"", "9"}, std::nullopt},
        {{"+", "9"}, std::nullopt},
    };
    for (const Case& c : cases) {
        Scenario s;
        // A known starting point, so that a refused command line can be seen to leave 1 and 11 as
        // they were. The call counts below do not include this one.
        s.machine.keyboard().restore_typematic(1, 11);
        s.machine.set_arguments(c.words);
        std::string shown = ::testing::PrintToString(c.words);
        if (c.set) {
            EXPECT_EQ(run_rateset(s), 0) << shown;
            EXPECT_EQ(s.machine.probe().standard_output(), confirmation) << shown;
            // The count catches a program that sets the values twice, which the final delay and
            // rate would not show.
            EXPECT_EQ(s.machine.keyboard().typematic_calls(), 1) << shown;
            EXPECT_EQ(s.machine.keyboard().typematic_delay(), c.set->first) << shown;
            EXPECT_EQ(s.machine.keyboard().typematic_rate(), c.set->second) << shown;
        } else {
            EXPECT_EQ(run_rateset(s), 255) << shown;
            EXPECT_EQ(s.machine.probe().standard_output(), usage) << shown;
            EXPECT_EQ(s.machine.keyboard().typematic_calls(), 0) << shown;
            EXPECT_EQ(s.machine.keyboard().typematic_delay(), 1) << shown;
            EXPECT_EQ(s.machine.keyboard().typematic_rate(), 11) << shown;
        }
    }
}

TEST(Rateset, UsageScreenAppearsLineByLineOnTheScreen)
{
    Scenario s;
    EXPECT_EQ(run_rateset(s), 255);
    // Screen rows count from 1 and the fixture's lines from 0. trimmed_row drops trailing blanks,
    // so a fixture line that ended in blanks would not match.
    for (size_t i = 0; i < usage_lines.size(); ++i) EXPECT_EQ(s.trimmed_row(static_cast<int>(i) + 1), usage_lines[i]);
    // This row follows from the number of lines in the usage text and changes with it.
    EXPECT_EQ(s.machine.cursor().row, 19);
    EXPECT_EQ(s.machine.cursor().column, 0);
}

TEST(Rateset, WithoutTheEnhancedKeyboardOnlyAValidCommandLineGetsTheKeyboardMessage)
{
    struct Case {
        std::vector<std::string> words;
        const std::string* output;
    };
    // The command line is judged before the keyboard: 4 and 5 give the usage screen although the
    // keyboard is missing as well.
    const Case cases[] = {
        {{"2", "5"}, &keyboard_missing},
        {{"2"}, &usage},
        {{"4", "5"}, &usage},
        {{"2", "32"}, &usage},
    };
    for (const Case& c : cases) {
        Scenario s;
        s.machine.keyboard().set_enhanced(false);
        s.machine.set_arguments(c.words);
        EXPECT_EQ(run_rateset(s), 255);
        EXPECT_EQ(s.machine.probe().standard_output(), *c.output) << ::testing::PrintToString(c.words);
        EXPECT_EQ(s.machine.keyboard().typematic_calls(), 0);
    }
}

TEST(Rateset, RedirectedOutputReceivesTheSameCrLfLinesAndTheScreenStaysBlank)
{
    for (bool valid : {false, true}) {
        Scenario s;
        s.machine.redirect_standard_output(true);
        // Without arguments the program shows its usage screen, so the two passes cover both kinds
        // of output.
        if (valid) s.machine.set_arguments({"0", "0"});
        EXPECT_EQ(run_rateset(s), valid ? 0 : 255);
        EXPECT_EQ(s.machine.probe().standard_output(), valid ? confirmation : usage);
        for (const std::string& row : s.screen()) EXPECT_EQ(row, "");
    }
}

namespace {

// Standard output that takes only the first bytes of what it is given, as a
// full disk does for a redirected program.
class ShortOutput : public Scenario {
public:
    explicit ShortOutput(uint16_t accepted) : accepted_(accepted) {}
    uint16_t write_standard_output(platform::sim::SimMachine&, std::string_view text) override
    {
        // The smaller number is taken before the cast, so a long text cannot wrap: the result is
        // never above accepted_, which fits 16 bits.
        return static_cast<uint16_t>(std::min<size_t>(text.size(), accepted_));
    }

private:
    uint16_t accepted_;
};

} // namespace

TEST(Rateset, ConfirmationWrittenShortGives255AfterTheSettingWasMade)
{
    struct Case {
        uint16_t accepted;
        int exit_code;
    };
    const uint16_t text_length = static_cast<uint16_t>(confirmation_text.size());
    // The text has 43 characters, so 0 and 42 bytes taken are failures, and 43 and 45 are
    // successes. The casts are needed because the sums are int, which braces do not narrow to 16
    // bits.
    const Case cases[] = {
        {0, 255},
        {static_cast<uint16_t>(text_length - 1), 255},
        {text_length, 0}, // the line break is not counted
        {static_cast<uint16_t>(text_length + 2), 0},
    };
    for (const Case& c : cases) {
        ShortOutput s(c.accepted);
        s.machine.set_arguments({"2", "20"});
        EXPECT_EQ(run_rateset(s), c.exit_code) << c.accepted << " bytes taken";
        // The probe holds the whole line even when the driver reports fewer bytes taken, so a
        // second attempt or an error message would show up here.
        EXPECT_EQ(s.machine.probe().standard_output(), confirmation); // nothing else is written
        // The setting comes before the message and is not undone when the message fails.
        EXPECT_EQ(s.machine.keyboard().typematic_calls(), 1);
        EXPECT_EQ(s.machine.keyboard().typematic_delay(), 2);
        EXPECT_EQ(s.machine.keyboard().typematic_rate(), 20);
    }
}
