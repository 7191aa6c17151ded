#pragma once
// KEYSHOW: for every keystroke, the word in the BIOS keyboard buffer and what
// the extended and the old keyboard status services report for it, until
// the old service reports Esc.
#include <string_view>

#include "platform/joined_text.h"
#include "platform/machine.h"
#include "platform/version.h"

namespace keyshow {

[[noreturn]] void run(platform::Machine& machine);

namespace help {
inline constexpr std::string_view parts[] = {
    "KEYSHOW ", kit::version, " - shows what the BIOS keyboard services report for each key\r\n"
    "\r\n"
    "Usage:  KEYSHOW\r\n"
    "        KEYSHOW /?\r\n"
    "\r\n"
    "For every key or key combination you press, KEYSHOW shows the word the\r\n"
    "BIOS stored in its keyboard buffer and the codes that the new (INT 16h\r\n"
    "function 11h) and the old (function 01h) keyboard services report for\r\n"
    "it.  Esc ends it.  Needs an enhanced 101/102-key keyboard and a BIOS\r\n"
    "with the extended keyboard services.\r\n"
    "\r\n"
    "  /?   shows this help (also -? or /H) and changes nothing.\r\n"
    "\r\n"
    "Errorlevels:  0    ended with Esc\r\n"
    "              255  no enhanced keyboard, or the program cannot run\r\n"
    "                   (no 80386, too little memory)\r\n",
};
} // namespace help
inline constexpr std::string_view help_text = platform::joined_text<help::parts>;

} // namespace keyshow
