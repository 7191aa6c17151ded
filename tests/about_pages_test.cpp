/*
 * Runs the about pages on a simulated machine with keys typed ahead, then reads the screen rows
 * left behind. Giving fewer keys than there are pages leaves the program waiting, which surfaces
 * as a Hang exception, so the tests use that exception to freeze a chosen page for inspection. A
 * run given a key for every page returns normally instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "platform/version.h"
#include "tests/support/sim_harness.h"
#include "vault/about_pages.h"

using kit_test::Scenario;
namespace keystroke = platform::sim::keystroke;

namespace {

const std::string press_any_key = "     Press any key to continue...";

void run_about_pages(Scenario& s)
{
    s.run([](platform::Machine& m) {
        console::Console console(m);
        cfgvault::about_pages(console);
        m.exit_program(0);
    });
}

struct PageCase {
    // A heading counts as a block of its own, hence the leading 1 on pages that have one.
    std::vector<int> paragraph_lines; // blocks of lines between the separators
    std::string heading;              // empty: the page opens with a paragraph
};

const PageCase page_cases[] = {
    {{1, 6, 6, 4}, "     What is the CMOS RAM?  And why should I back it up?"},
    {{5, 9, 4}, ""},
    {{5, 13}, ""},
    {{1, 3, 3, 5, 1}, "     **************************THE BOTTOM LINE****************************"},
};

} // namespace

TEST(AboutPages, EachPageIsLaidOutInFullLinesAndFitsWithoutScrolling)
{
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        const PageCase& expected = page_cases[page];
        Scenario s;
        s.limit(500);
        // One key per page already passed: none for the first page, three for the fourth.
        for (int key = 0; key < page; ++key) s.type("x");
        EXPECT_THROW(run_about_pages(s), kit_test::Hang); // waiting on this page

        EXPECT_EQ(s.trimmed_row(1), "");
        if (!expected.heading.empty()) {
            EXPECT_EQ(s.trimmed_row(2), expected.heading);
        }
        // An empty row opens a new count and a text row raises the last one. On the first page
        // rows 2 to 21 give 1, 6, 6, 4, empty row 22 adds a 0, and the wait line on row 23 ends
        // the loop.
        std::vector<int> blocks{0};
        int row = 2;
        for (; row <= 24 && s.trimmed_row(row) != press_any_key; ++row) {
            std::string line = s.row(row);
            EXPECT_EQ(line.substr(0, 5), "     ") << "row " << row;
            // Text must stay within the 70 columns between two five-blank margins.
            EXPECT_EQ(line.substr(75), "     ") << "row " << row;
            if (s.trimmed_row(row).empty()) {
                blocks.push_back(0);
            } else {
                EXPECT_NE(line[5], ' ') << "row " << row;
                ++blocks.back();
            }
        }
        // The loop leaves row at 25 when the wait line never appeared.
        ASSERT_LE(row, 24) << "no wait line in the output area";
        ASSERT_EQ(blocks.back(), 0); // the wait's own empty line
        blocks.pop_back();
        EXPECT_EQ(blocks, expected.paragraph_lines);
        EXPECT_EQ(s.trimmed_row(25), "");
    }
}

TEST(AboutPages, TheLastPageShowsTheKitsVersion)
{
    Scenario s;
    s.limit(500);
    s.type("xxx");
    EXPECT_THROW(run_about_pages(s), kit_test::Hang); // waiting on page 4
    // Row 8 opens the third block: heading on 2, blank 3, three lines, blank 7.
    EXPECT_EQ(s.trimmed_row(8), "     This is version " + std::string(kit::version) +
                                    " of the kit.  For help, read its README file.");
}

TEST(AboutPages, AnyKeyTurnsAPageButShiftAloneDoesNot)
{
    Scenario four_keys;
    // Five inputs but four page turns; the empty buffer afterwards shows that none was left over.
    four_keys.type("x").type(keystroke::f1).type(keystroke::grey_up).type_alone().type(keystroke::keypad_up);
    run_about_pages(four_keys); // returns after the fourth page
    EXPECT_EQ(four_keys.machine.keyboard().buffered_keystrokes(), 0);

    Scenario shift_for_the_last;
    shift_for_the_last.limit(500).type("x").type(keystroke::f1).type(keystroke::grey_up).type_alone();
    EXPECT_THROW(run_about_pages(shift_for_the_last), kit_test::Hang);
    // The fourth page's heading is still up, so the lone Shift did not end the wait.
    EXPECT_EQ(shift_for_the_last.trimmed_row(2), page_cases[3].heading);
}
