#include "watch/alarm_report.h"

#include "console/box_lines.h"

namespace cfgwatch {

namespace {

constexpr int16_t high_tone_hz = 1000;
constexpr int16_t low_tone_hz = 600;
constexpr uint16_t tone_ticks = 5; // about 0.27 s, both tones of every alarm

constexpr std::string_view press_any_key = "PRESS ANY KEY TO CONTINUE....";

} // namespace

void alarm(console::Console& console, int pairs)
{
    for (int pair = 0; pair < pairs; ++pair) {
        console.tone(high_tone_hz, tone_ticks);
        console.tone(low_tone_hz, tone_ticks);
    }
}

void alarm_report(console::Console& console, Settings settings, Finding finding, int pairs,
                  const program::PackedText& lines)
{
    alarm(console, pairs); // the last tone still sounds while the box is drawn
    console.clear_screen();
    console.write_line({});
    console.write_line({});
    console::write_top_frame(console, report_field_width);
    console::write_box_text(console, report_field_width);
    program::PackedLines reader(lines);
    std::string_view text;
    while (reader.next(text)) console::write_box_text(console, report_field_width, text);
    console::write_box_text(console, report_field_width);
    console::write_box_text(console, report_field_width, press_any_key);
    console::write_box_text(console, report_field_width);
    console::write_bottom_frame(console, report_field_width);
    console.write_line({});
    console.write_line({});
    // A wait of 0 s has no limit. The key stays for the next program or DOS.
    console.timed_wait(settings.wait_seconds);
    console.program_end(exit_code(settings, finding));
}

} // namespace cfgwatch
