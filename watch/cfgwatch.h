#pragma once
#include <string_view>

#include "platform/machine.h"
#include "platform/version.h"
#include "program/joined_text.h"

namespace cfgwatch {

// The start-up checker: battery bits, then registers 16 to 63 against the
// image file (with /X 64 to 127 against confhi.sav too); ends in the
// all-clear box or an alarm report, with 0 unless /E asks for the finding
// as the errorlevel.
[[noreturn]] void run(platform::Machine& machine);

namespace help {
inline constexpr std::string_view parts[] = {
    "CFGWATCH ", kit::version, " - checks the CMOS RAM against CONF.SAV at every start\r\n"
    "\r\n"
    "Usage:  CFGWATCH [/E] [/T:n] [/X]\r\n"
    "        CFGWATCH /?\r\n"
    "\r\n"
    "Tests the battery bits of the clock chip and compares CMOS registers 16\r\n"
    "to 63 with CONF.SAV in the current directory.  All clear: a small box,\r\n"
    "and the start-up goes on.  Otherwise: an alarm, a report, a key to go on.\r\n"
    "\r\n"
    "  /E     ends with an errorlevel that tells what was found (without /E\r\n"
    "         CFGWATCH ends with 0 whatever it found):\r\n"
    "           0 all clear            3 CONF.SAV not found\r\n"
    "           1 battery failure      4 any other error (file, disk)\r\n"
    "           2 the CMOS RAM differs from CONF.SAV\r\n"
    "  /T:n   a report waits at most n seconds (1 to 255) for a key.\r\n"
    "  /X     also 64 to 127 with CONFHI.SAV: 486 and later boards need it.\r\n"
    "  /?     shows this help (also -? or /H) and changes nothing.\r\n"
    "\r\n"
    "Errorlevel 255: a wrong command line, or the program cannot run.\r\n"
    "In AUTOEXEC.BAT:   CFGWATCH /E /T:30\r\n"
    "                   IF ERRORLEVEL 1 PAUSE\r\n",
};
} // namespace help
inline constexpr std::string_view help_text = program::joined_text<help::parts>;

} // namespace cfgwatch
