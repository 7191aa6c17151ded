#pragma once
// The alarm and the alarm report: what CFGWATCH does when something is
// wrong, so that an unattended start-up stops until somebody notices.
#include <span>
#include <string_view>

#include "cmos/console.h"
#include "watch/switches.h"

namespace cfgwatch {

// One to four lines shown together; groups are parted by a blank inner line.
using MessageGroup = std::span<const std::string_view>;

constexpr int report_field_width = 49;
constexpr int verdict_tone_pairs = 4;
constexpr int trap_tone_pairs = 1;

// Pairs of a high and a low tone, back to back.
void alarm(cmos::Console& console, int pairs);

// Alarm, cleared screen, the boxed groups and the key prompt, a wait for a
// key press that leaves the key in the buffer (or for the seconds of /T:n),
// program end with the finding's exit code.
[[noreturn]] void alarm_report(cmos::Console& console, Settings settings, Finding finding, int pairs,
                               std::span<const MessageGroup> groups);

} // namespace cfgwatch
