/*
 * Turns an error number into one of two reports and ends the program through alarm_report, which
 * here sounds one pair of tones and takes the exit code from the finding and the settings.
 */
#include "watch/error_trap.h"

#include <array>

#include "watch/alarm_report.h"

namespace cfgwatch {

namespace {

constexpr std::string_view missing_file_report[] = {
    "UNABLE TO FIND THE FILE CONF.SAV.  IS THE FILE",
    "IN ANOTHER DIRECTORY, OR DID YOU FORGET TO RUN",
    "THE CFGVAULT PROGRAM??",
};

constexpr std::string_view general_error_report[] = {
    "AN UNKNOWN ERROR CAUSED THE TERMINATION OF",
    "CFGWATCH.  PLEASE CHECK TO BE SURE THERE IS NO",
    "DISK DAMAGE.",
};

} // namespace

void trap(console::Console& console, Settings settings, cmos::Error error)
{
    if (error == cmos::error::file_not_found)
        alarm_report(console, settings, Finding::file_missing, trap_tone_pairs, packed<missing_file_report>());
    // Reached only for the other errors, since alarm_report never returns.
    alarm_report(console, settings, Finding::other_error, trap_tone_pairs, packed<general_error_report>());
}

} // namespace cfgwatch
