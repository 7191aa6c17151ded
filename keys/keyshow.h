#pragma once
// KEYSHOW: for every keystroke, the word in the BIOS keyboard buffer and what
// the extended and the old keyboard status services report for it, until
// the old service reports Esc.
#include <string_view>

#include "platform/machine.h"
#include "platform/version.h"
#include "program/joined_text.h"

namespace keyshow {

[[noreturn]] void run(platform::Machine& machine);

// What KEYSHOW writes without an enhanced keyboard, and above its table.
// None of its texts holds a "$", so DOS function 40h writes each of them
// exactly as function 09h (which stops at "$") would.
inline constexpr std::string_view keyboard_missing =
    "You must have an Enhanced Keyboard (101/102 keys) and\r\n"
    "a BIOS that supports extended keyboard services to\r\n"
    "run this program.\r\n";
inline constexpr std::string_view header_introduction =
    "Type any key or key combination to see\r\n"
    "how it is treated by calls to old and\r\n"
    "new services of Int 16h.\r\n"
    "\r\n"
    "    Press ESC to end\r\n"
    "\r\n";

// The help shares the screen's introduction and the keyboard's requirement,
// so the program stores them once.
namespace help {
// The heading is one piece, its version joined in at compile time.
inline constexpr std::string_view heading_parts[] = {"KEYSHOW ", kit::version,
    " - shows what the BIOS keyboard services report for each key\r\n"
    "\r\n"};
inline constexpr std::string_view parts[] = {
    program::joined_text<heading_parts>,
    header_introduction,
    "Each line: the BIOS buffer word, and what INT 16h functions 11h (new) and\r\n"
    "01h (old) report.  /? (-? or /H) shows this help.\r\n",
    keyboard_missing,
    "Errorlevel 0: ended with Esc; 255: no enhanced keyboard, no 80386 or too\r\n"
    "little memory.\r\n",
};
} // namespace help
inline constexpr std::string_view help_text = program::joined_text<help::parts>;

} // namespace keyshow
