#pragma once
#include <string_view>

#include "platform/machine.h"
#include "platform/version.h"
#include "program/joined_text.h"

namespace cfgvault {

// The interactive CMOS utility: title, then the menu until key 5; "/?" on
// the command line gives the help instead, "/X" adds registers 64 to 127.
[[noreturn]] void run(platform::Machine& machine);

namespace help {
inline constexpr std::string_view parts[] = {
    "CFGVAULT ", kit::version, " - saves the CMOS RAM of an AT to CONF.SAV and restores it\r\n"
    "\r\n"
    "Usage:  CFGVAULT [/X]\r\n"
    "        CFGVAULT /?\r\n"
    "\r\n"
    "CFGVAULT shows a menu; press a number key:\r\n"
    "  1  About the CMOS RAM (four pages of explanation)\r\n"
    "  2  Save CMOS registers 0 to 63 to CONF.SAV, checked by reading it back\r\n"
    "  3  Restore the CMOS RAM from CONF.SAV after a battery failure\r\n"
    "  4  Set the CMOS clock and calendar\r\n"
    "  5  Exit\r\n"
    "CONF.SAV is read and written in the current directory, and only there.\r\n"
    "\r\n"
    "  /X   also 64 to 127 in CONFHI.SAV: 486 and later boards need it.\r\n"
    "  /?   shows this help (also -? or /H) and changes nothing.\r\n"
    "\r\n"
    "Errorlevels:  0    the menu ended with key 5, whatever was done\r\n"
    "              255  the program cannot run (no 80386, too little memory)\r\n",
};
} // namespace help
inline constexpr std::string_view help_text = program::joined_text<help::parts>;

} // namespace cfgvault
