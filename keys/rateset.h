#pragma once
// RATESET: hands the typematic delay and rate codes of its command line to
// the BIOS in one call, after checking them and the enhanced keyboard.
#include <string_view>

#include "platform/machine.h"
#include "platform/version.h"
#include "program/joined_text.h"

namespace rateset {

[[noreturn]] void run(platform::Machine& machine);

// What RATESET writes when its command line holds no two numbers in range.
inline constexpr std::string_view usage_screen =
    "   This program sets the typematic (key repeat) rate on computers\r\n"
    "with 101/102 key keyboards.  To use the program from the DOS\r\n"
    "prompt, type\r\n"
    "             RATESET n1 n2\r\n"
    "\r\n"
    "  n1 is a number between 0 and 3.  It sets how long the computer\r\n"
    "pauses before repeating keystrokes.\r\n"
    "    n1 = 0  ==>  1/4 sec. pause\r\n"
    "    n1 = 1  ==>  1/2 sec. pause\r\n"
    "    n1 = 2  ==>  3/4 sec. pause\r\n"
    "    n1 = 3  ==>  1   sec. pause\r\n"
    "\r\n"
    "  n2 is a number between 0 and 31.  It sets how fast keystrokes\r\n"
    "repeat when a key is held down.\r\n"
    "    n2 =  0  ==>  30 characters per second (fast)\r\n"
    "    n2 = 31  ==>   2 characters per second (slow)\r\n"
    "Other values are scaled between these extremes.\r\n"
    "  For example, you can set the fastest typematic rate by typing\r\n"
    "             RATESET 0 0\r\n";

// The help is the usage screen with a heading and its switch and
// errorlevels, so the program stores that text once.
namespace help {
// The heading is one piece, its version joined in at compile time.
inline constexpr std::string_view heading_parts[] = {"RATESET ", kit::version,
    " - sets the keyboard's typematic delay and repeat rate\r\n"};
inline constexpr std::string_view parts[] = {
    program::joined_text<heading_parts>,
    usage_screen,
    "/? (-? or /H) shows this help.  Errorlevel 0: the new setting was made; 255:\r\n"
    "a wrong command line, no enhanced keyboard, no 80386 or too little memory.\r\n",
};
} // namespace help
inline constexpr std::string_view help_text = program::joined_text<help::parts>;

} // namespace rateset
