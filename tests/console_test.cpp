/*
 * Runs small programs against a simulated machine and then examines the screen rows, tick counts,
 * tones and polled keys they leave behind. Each such program ends itself with exit_program, and
 * results travel out through captured variables. The rounding of ticks and the parsing of a typed
 * line are tested as plain functions, without a machine. Cursor positions count from 0 while
 * trimmed_row counts from 1, so cursor row 24 is screen row 25.
 */
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/typed_value.h"
#include "tests/support/sim_harness.h"

using kit_test::Scenario;
using platform::sim::keystroke::f1;

TEST(Console, TwentyFourEmptyLinesLeaveTheCursorOnRow24AndLinesRollUp)
{
    Scenario s;
    s.machine.set_cursor({24, 0});
    s.machine.write_character('X'); // row 25 keeps what stands on it
    s.run([](platform::Machine& m) {
        console::Console console(m);
        console.clear_screen();
        // The first 23 line ends bring the cursor from row 0 to row 23; the 24th rolls the area up
        // instead and leaves it there.
        for (int i = 0; i < 24; ++i) console.write_line("");
        EXPECT_EQ(m.cursor().row, 23);
        EXPECT_EQ(m.cursor().column, 0);
        console.write_line("first");
        console.write_line("second");
        m.set_cursor({24, 3});
        m.write_character('Z');
        // Rolls twice: once to bring the start from row 25 to row 24 in the same column, once for
        // the line end. "first" thus goes from row 22 to 20 and "second" from 23 to 21, with row
        // 22 left blank between them and "third".
        console.write_line("third");
        m.exit_program(0);
    });
    // Each line end on row 24 rolls the area up; the start from row 25 once more.
    EXPECT_EQ(s.trimmed_row(20), "first");
    EXPECT_EQ(s.trimmed_row(21), "second");
    EXPECT_EQ(s.trimmed_row(22), "");
    EXPECT_EQ(s.trimmed_row(23), "   third");
    EXPECT_EQ(s.trimmed_row(24), "");
    EXPECT_EQ(s.trimmed_row(25), "   Z");
}

TEST(Console, FirstOutputFromRow25ScrollsTheOutputAreaAndKeepsTheColumn)
{
    Scenario s;
    s.machine.set_cursor({0, 0});
    s.machine.write_character('A');
    s.machine.set_cursor({24, 0});
    s.machine.write_character('P');
    s.machine.set_cursor({24, 2});
    s.run([](platform::Machine& m) {
        // The text is written on row 24 from column 2, and its own line end then lifts it to row
        // 23. Row 25 lies outside the area that rolls, so the P stays.
        console::Console(m).write_line("hi");
        m.exit_program(0);
    });
    EXPECT_EQ(s.trimmed_row(1), ""); // row 1 went up and out
    EXPECT_EQ(s.trimmed_row(23), "  hi");
    EXPECT_EQ(s.trimmed_row(25), "P");
}

TEST(Console, TimedWaitTicksRoundTo18Point2PerSecond)
{
    // Three seconds are 54.6 ticks and round up to 55; cutting off the fraction would give 54. One
    // second is 18.2 and rounds down.
    EXPECT_EQ(console::ticks_for_seconds(3), 55u);
    EXPECT_EQ(console::ticks_for_seconds(1), 18u);
    EXPECT_EQ(console::ticks_for_seconds(4), 73u);
    EXPECT_EQ(console::ticks_for_seconds(5), 91u);
    EXPECT_EQ(console::ticks_for_seconds(10), 182u);
}

TEST(Console, TimedWaitRunsOutWithoutAKey)
{
    Scenario s;
    uint32_t waited = 0;
    s.run([&](platform::Machine& m) {
        uint32_t start = m.ticks();
        console::Console(m).timed_wait(3);
        waited = m.ticks() - start;
        m.exit_program(0);
    });
    EXPECT_EQ(waited, 55u);
}

TEST(Console, TimedWaitLastsItsTicksAcrossMidnight)
{
    Scenario s;
    // Ten ticks reach midnight, where the count begins again at 0, and the remaining 45 of the 55
    // bring it to 45. A plain end count of start plus 55 would lie past the day's last tick.
    s.machine.set_tick_count(platform::ticks_per_day - 10);
    uint32_t ended = 0;
    s.run([&](platform::Machine& m) {
        console::Console(m).timed_wait(3);
        ended = m.ticks();
        m.exit_program(0);
    });
    EXPECT_EQ(ended, 45u);
}

TEST(Console, KeyTypedBeforeTheWaitNeitherEndsItNorLeavesTheBuffer)
{
    Scenario s;
    // The key is already in the buffer when the wait begins, so a key merely being there cannot be
    // what ends a wait.
    s.machine.keyboard().press_key(platform::sim::keystroke::for_character('a').value());
    console::KeyValue after;
    uint32_t waited = 0;
    s.run([&](platform::Machine& m) {
        console::Console console(m);
        uint32_t start = m.ticks();
        console.timed_wait(3);
        waited = m.ticks() - start;
        after = console.key_poll();
        m.exit_program(0);
    });
    EXPECT_EQ(waited, 55u);
    EXPECT_EQ(after, "a");
}

TEST(Console, ShiftAloneEndsTheWaitAndLeavesNothingToPoll)
{
    Scenario s;
    s.key_alone_at(10);
    // Starts out non-empty, so that the check for an empty value passes only if the poll's result
    // has replaced it.
    console::KeyValue after = console::KeyValue::character('x');
    uint32_t ended = 0;
    s.run([&](platform::Machine& m) {
        console::Console console(m);
        // Zero seconds does not mean an immediate return: the wait goes on until the shift key at
        // tick 10.
        console.timed_wait(0);
        ended = m.ticks();
        after = console.key_poll();
        m.exit_program(0);
    });
    EXPECT_EQ(ended, 10u);
    EXPECT_TRUE(after.empty());
}

TEST(Console, KeyDuringTheWaitEndsItAtOnceAndIsPolledAfterwards)
{
    Scenario s;
    s.key_at(20, f1);
    console::KeyValue after;
    uint32_t ended = 0;
    s.run([&](platform::Machine& m) {
        console::Console console(m);
        console.timed_wait(3);
        ended = m.ticks();
        after = console.key_poll();
        m.exit_program(0);
    });
    EXPECT_EQ(ended, 20u);
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end.
    EXPECT_EQ(after.text(), std::string_view("\0\x3B", 2));
    EXPECT_FALSE(after == "1");
}

TEST(Console, SecondToneStartsWhenTheFirstHasEnded)
{
    Scenario s;
    uint32_t first_returned = 0;
    uint32_t second_returned = 0;
    s.run([&](platform::Machine& m) {
        console::Console console(m);
        // Returns at tick 0 while the tone still sounds. The next call waits until tick 5 for it
        // to end, starts its own tone and returns without waiting for that one.
        console.tone(400, 5);
        first_returned = m.ticks();
        console.tone(800, 5);
        second_returned = m.ticks();
        m.exit_program(0);
    });
    // An assertion that stops the test, since the lines below index both tones.
    ASSERT_EQ(s.machine.probe().tones().size(), 2u);
    EXPECT_EQ(first_returned, 0u);
    EXPECT_EQ(second_returned, 5u);
    EXPECT_EQ(s.machine.probe().tones()[0].frequency_hz, 400u);
    EXPECT_EQ(s.machine.probe().tones()[0].end_tick, 5u);
    EXPECT_EQ(s.machine.probe().tones()[1].frequency_hz, 800u);
    EXPECT_EQ(s.machine.probe().tones()[1].start_tick, 5u);
}

TEST(Console, TypedEntryEchoesEditsAndRefusesACommaWithRedoFromStart)
{
    Scenario s;
    // The commas in the first line make it refused, so the second is read at a new prompt. There
    // the backspace removes the x, leaving "  12:30"; the screen keeps the two leading blanks, the
    // value does not.
    s.type("12,30,00\r").type("  1x\b2:30\r");
    console::EntryText value;
    s.run([&](platform::Machine& m) {
        console::Console console(m);
        console.clear_screen();
        value = console.typed_entry("Time");
        m.exit_program(0);
    });
    EXPECT_EQ(value.text(), "12:30");
    EXPECT_EQ(s.trimmed_row(1), "Time? 12,30,00");
    EXPECT_EQ(s.trimmed_row(2), "Redo from start");
    EXPECT_EQ(s.trimmed_row(3), "Time?   12:30");
}

TEST(Console, TypedValueRules)
{
    struct Case {
        std::string_view line;
        bool accepted;
        // A comma refuses the line unless quotes enclose it, even at the very end. After a closing
        // quote only blanks may follow, and a quote left open takes the rest of the line.
        std::string_view value;
    } cases[] = {
        {"  12:30:00  ", true, "12:30:00"},
        {"12,30", false, ""},
        {"12,", false, ""},
        {"\"a, b\"", true, "a, b"},
        {"\"a\"  ", true, "a"},
        {"\"a\" b", false, ""},
        {"", true, ""},
        {"\"open", true, "open"},
    };
    for (const Case& c : cases) {
        console::EntryText value;
        EXPECT_EQ(console::typed_value(c.line, value), c.accepted) << c.line;
        // For a refused line only the return value is tested; the empty value in its row says
        // nothing about what is left in the entry.
        if (c.accepted) {
            EXPECT_EQ(value.text(), c.value) << c.line;
        }
    }
}
