/*
 * Keeps the About text as arrays of lines and turns it, while compiling, into the two things the
 * display code reads: one packed block of lines and a table of page lengths. The arrays are the
 * single source: pages gathers them, all_lines puts them end to end in that order, and
 * page_lengths gives their sizes. A reader unpacks line after line and counts to find where a page
 * ends, so block and lengths must keep the same order.
 */
#pragma once
// The four About pages, each line a literal. Besides being shown (about_pages.cpp),
// they are the sample the program's other tables of lines are packed by
// (vault/packed_lines.h): named inline, so every file that packs by them
// shares one block.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/version.h"
#include "program/joined_text.h"
#include "program/packed_text.h"

namespace cfgvault::about_text {

// Every page line is 75 characters: 5 blanks, the words, blanks to the end.
// Only the words are stored; the blanks are made as the line is written.
inline constexpr int line_width = 75;
// The words of a line may take 75 - 5 = 70 characters; pages_fit() stops the build on a longer
// one, whose closing blanks would come out as a negative number. "reports nothing." has 16
// characters, so it gets 5 blanks before it and 54 after.
inline constexpr int indent = 5;
inline constexpr std::string_view separator{}; // an all-blank line between paragraphs

// These 20 lines, the empty first line and the two of the wait take 23 of the 24 rows, so one more
// line would fit and two would not. Change the count in the type together with the text: too many
// lines do not compile, but too few leave empty lines at the end of the page without an error.
inline constexpr std::array<std::string_view, 20> page_1{
    "What is the CMOS RAM?  And why should I back it up?",
    separator,
    "Every computer of the AT class has a small battery-backed memory, the",
    "CMOS RAM, with a clock and calendar beside it.  Each time the machine",
    "is switched on, the BIOS reads this memory to learn the date and the",
    "time, how much memory is installed, which floppy and hard disks are",
    "fitted and which video adapter is in use.  The original PC and the XT",
    "have no CMOS RAM, so this program does not work on them.",
    separator,
    "The CMOS RAM is filled in by a setup program.  On some machines that",
    "program comes on a floppy disk; on others it is built into the BIOS",
    "and started with a key while the machine starts up.  Once the",
    "settings are made, a small battery keeps the CMOS RAM and its clock",
    "running while the power is off, so the settings are still there the",
    "next time the computer is switched on.",
    separator,
    "But every battery dies some day, typically after one to three years,",
    "and how long a particular battery will last is hard to predict.  When",
    "it fails, the settings in the CMOS RAM are lost with it, and a copy",
    "of them on disk lets you put them back in a few seconds.",
};

// The option numbers in this page and the next are plain text. Nothing ties them to the keys that
// run() tests, so a renumbered menu needs its new numbers here too.
inline constexpr std::array<std::string_view, 20> page_2{
    "When the battery dies, the BIOS reports a configuration error when",
    "the machine starts and falls back to a minimal configuration: one",
    "floppy drive and 512K of memory.  Your hard disk and the rest of your",
    "set-up are unknown to the machine until the settings are put back.",
    "This is when you need a boot floppy with CFGVAULT on it.",
    separator,
    "Make that boot floppy now, while the system still works.  It must be",
    "a bootable disk, formatted with the system files of your version of",
    "DOS.  Give it a simple AUTOEXEC.BAT that leaves out most of the",
    "memory-resident programs you normally load, and a copy of the same",
    "CONFIG.SYS that your hard disk uses.  Copy onto the floppy every",
    "program and device driver that these two files call.  If there is",
    "room, add the program you use to back up your hard disk as well.",
    "Then test the floppy: start the computer from it and make sure that",
    "it boots and that everything on it works.",
    separator,
    "Copy CFGVAULT.EXE to that floppy and run it from there.  Choose menu",
    "option 2 to save the CMOS RAM to a file on the floppy.  Put the",
    "floppy away in a safe place, and save again to it after every change",
    "you make to your system.",
};

// A short page needs no filling up: its length is stored as 19, and the wait follows its last
// line.
inline constexpr std::array<std::string_view, 19> page_3{
    "After a battery failure, start the computer from the boot floppy and",
    "run CFGVAULT.  Choose menu option 3 to restore the CMOS RAM, then",
    "option 4 to set the clock, and restart with Ctrl+Alt+Del.  Until the",
    "battery is replaced, run CFGVAULT from the floppy in the same way",
    "every time the computer is switched on.",
    separator,
    "It is easy to forget to update the saved copy after a change to the",
    "system, and a copy that is out of date restores the wrong settings.",
    "CFGWATCH.EXE helps here.  Call it from your AUTOEXEC.BAT and keep",
    "CONF.SAV, the file that CFGVAULT saves, in the same directory.  Each",
    "time the computer starts, CFGWATCH checks that nothing but the time",
    "and date has changed in the CMOS RAM since the last save, and that",
    "the clock chip has not flagged a weak or failed battery.  If all is",
    "well, it shows a short all-clear message and the start-up goes on.",
    "Otherwise it sounds an alarm, reports what it found and waits for a",
    "key press before the start-up goes on, so that you can save again or",
    "replace the battery in good time.  A battery can still fail without",
    "any warning, so keep your boot floppy up to date even when CFGWATCH",
    "reports nothing.",
};

// Joined while compiling, so the text follows kit::version by itself. The fixed pieces have 16 and
// 45 characters, which leaves 70 - 61 = 9 for the version before pages_fit() refuses the line.
inline constexpr std::string_view version_line[] = {"This is version ", kit::version,
                                                    " of the kit.  For help, read its README file."};

inline constexpr std::array<std::string_view, 17> page_4{
    "**************************THE BOTTOM LINE****************************",
    separator,
    "This kit is free software, released under the MIT licence.  You may",
    "use it on as many computers as you like, for any purpose, without",
    "paying anything and without registering it.",
    separator,
    program::joined_text<version_line>,
    "To report a problem or suggest a change, use the project's issue",
    "tracker; the README file says where to find it.",
    separator,
    "You may copy the kit and give it away freely, to friends, user groups",
    "or bulletin boards, as long as its copyright notice and licence go",
    "with it; best pass on the whole kit, with its README and LICENSE",
    "files.  The kit comes with no warranty of any kind: you use it at your",
    "own risk.  The LICENSE file gives the full terms.",
    separator,
    "Have you saved your CMOS RAM yet?  If not, why not do it now?",
};

// This is the order on the screen. If only page_lengths had its last two entries swapped, page 3
// would stop after 17 lines and page 4 would open with the two left over.
inline constexpr std::array<std::span<const std::string_view>, 4> pages{page_1, page_2, page_3, page_4};

// The four pages are stored as one packed block, read page after page.
inline constexpr auto all_lines = [] {
    // The sizes add up to 76 lines. A page added to pages but not to this sum would make the copy
    // run past the end, which the compiler refuses in a constant.
    std::array<std::string_view, page_1.size() + page_2.size() + page_3.size() + page_4.size()> lines{};
    auto at = lines.begin();
    for (auto page : pages) at = std::copy(page.begin(), page.end(), at);
    return lines;
}();
// about_pages() keeps one reader for all the pages; a new reader for each page would start again
// at the first line of page 1.
inline constexpr const program::PackedText& packed_pages = program::pack<all_lines>();
// The braces make the compiler refuse a size above 255. A page missing from this list would get
// length 0 and show as an empty screen that waits for a key.
inline constexpr std::array<uint8_t, pages.size()> page_lengths{page_1.size(), page_2.size(), page_3.size(), page_4.size()};

} // namespace cfgvault::about_text
