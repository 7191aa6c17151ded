#pragma once
// The alarm and the alarm report: what CFGWATCH does when something is
// wrong, so that an unattended start-up stops until somebody notices.
#include "console/console.h"
#include "program/packed_text.h"
#include "watch/cfgwatch.h"
#include "watch/switches.h"

namespace cfgwatch {

// A report's lines, its groups parted by an empty line (a blank inner
// line of the box). Stored packed with the pairs of the help, CFGWATCH's
// largest text: packed<table>().
template <const auto& lines>
constexpr const program::PackedText& packed()
{
    return program::pack<lines, program::crlf_lines_of<help_text>>();
}

constexpr int report_field_width = 49;
constexpr int verdict_tone_pairs = 4;
constexpr int trap_tone_pairs = 1;

// Pairs of a high and a low tone, back to back.
void alarm(console::Console& console, int pairs);

// Alarm, cleared screen, the boxed groups and the key prompt, a wait for a
// key press that leaves the key in the buffer (or for the seconds of /T:n),
// program end with the finding's exit code.
[[noreturn]] void alarm_report(console::Console& console, Settings settings, Finding finding, int pairs,
                               const program::PackedText& lines);

} // namespace cfgwatch
