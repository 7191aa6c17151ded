#pragma once
// RATESET: hands the typematic delay and rate codes of its command line to
// the BIOS in one call, after checking them and the enhanced keyboard.
#include <string_view>

#include "platform/joined_text.h"
#include "platform/machine.h"
#include "platform/version.h"

namespace rateset {

[[noreturn]] void run(platform::Machine& machine);

namespace help {
inline constexpr std::string_view parts[] = {
    "RATESET ", kit::version, " - sets the keyboard's typematic delay and repeat rate\r\n"
    "\r\n"
    "Usage:  RATESET n1 n2\r\n"
    "        RATESET /?\r\n"
    "\r\n"
    "  n1   how long a held key waits before it repeats:\r\n"
    "         0 = 1/4 second, 1 = 1/2, 2 = 3/4, 3 = 1 second\r\n"
    "  n2   how fast it then repeats, 0 to 31:\r\n"
    "         0 = 30 characters a second (fast) ... 31 = 2 a second (slow)\r\n"
    "  /?   shows this help (also -? or /H) and changes nothing.\r\n"
    "\r\n"
    "Needs an enhanced 101/102-key keyboard and a BIOS with the extended\r\n"
    "keyboard services.  Without numbers RATESET shows its usage screen.\r\n"
    "\r\n"
    "Errorlevels:  0    the new setting was made\r\n"
    "              255  a wrong command line, no enhanced keyboard, or the\r\n"
    "                   program cannot run (no 80386, too little memory)\r\n",
};
} // namespace help
inline constexpr std::string_view help_text = platform::joined_text<help::parts>;

} // namespace rateset
