#include "watch/error_trap.h"

#include <array>

#include "watch/alarm_report.h"

namespace cfgwatch {

namespace {

constexpr std::array<std::string_view, 3> missing_file_lines{
    "UNABLE TO FIND THE FILE CONF.SAV.  IS THE FILE",
    "IN ANOTHER DIRECTORY, OR DID YOU FORGET TO RUN",
    "THE CFGVAULT PROGRAM??",
};
constexpr std::array<MessageGroup, 1> missing_file_report{MessageGroup(missing_file_lines)};

constexpr std::array<std::string_view, 3> general_error_lines{
    "AN UNKNOWN ERROR CAUSED THE TERMINATION OF",
    "CFGWATCH.  PLEASE CHECK TO BE SURE THERE IS NO",
    "DISK DAMAGE.",
};
constexpr std::array<MessageGroup, 1> general_error_report{MessageGroup(general_error_lines)};

} // namespace

void trap(cmos::Console& console, Settings settings, cmos::Error error)
{
    if (error == cmos::error::file_not_found)
        alarm_report(console, settings, Finding::file_missing, trap_tone_pairs, missing_file_report);
    alarm_report(console, settings, Finding::other_error, trap_tone_pairs, general_error_report);
}

} // namespace cfgwatch
