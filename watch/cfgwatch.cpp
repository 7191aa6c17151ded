#include "watch/cfgwatch.h"

#include <algorithm>
#include <array>
#include <optional>

#include "cmos/battery_test.h"
#include "cmos/chip.h"
#include "cmos/image_file.h"
#include "cmos/upper_bank.h"
#include "console/box_lines.h"
#include "program/command_line.h"
#include "watch/alarm_report.h"
#include "watch/error_trap.h"
#include "watch/switches.h"

namespace cfgwatch {

namespace {

constexpr int all_clear_field_width = 31;

constexpr std::string_view battery_report[] = {
    "A PROBLEM WAS DETECTED WITH THE CMOS RAM.  THE",
    "BATTERY IS PROBABLY DEAD.  PLEASE CHECK AT YOUR",
    "EARLIEST OPPORTUNITY!!!",
};

constexpr std::string_view mismatch_report[] = {
    "THE CURRENT CONTENTS OF THE CMOS RAM DO NOT",
    "MATCH THE FILE CONF.SAV.  DID YOU MAKE A CHANGE",
    "TO YOUR HARDWARE?  IF SO THEN RUN THE PROGRAM",
    "CFGVAULT AGAIN TO UPDATE THE DISK FILE.",
    "",
    "IF NOT, THE BATTERY IS PROBABLY DEAD.  PLEASE",
    "CHECK IT AT YOUR EARLIEST OPPORTUNITY.",
};

constexpr std::string_view all_clear_text = "THE CMOS RAM CHECKS OUT OK!!";

// Registers 0 to 15 (clock, calendar, status) change on their own; only
// the configuration bytes are compared, whole, so a file number outside
// 0 to 255 never matches.
bool configuration_matches(const cmos::RegisterImage& chip_image, const cmos::RegisterImage& file_image)
{
    auto first = chip_image.begin() + platform::cmos_reg::first_configuration;
    return std::equal(first, chip_image.end(), file_image.begin() + platform::cmos_reg::first_configuration);
}

// Below whatever the start-up has already written: no clear, no tone, no wait.
[[noreturn]] void all_clear(console::Console& console, Settings settings)
{
    console.write_line({});
    console.write_line({});
    console::write_top_frame(console, all_clear_field_width);
    console::write_box_text(console, all_clear_field_width);
    console::write_box_text(console, all_clear_field_width, all_clear_text);
    console::write_box_text(console, all_clear_field_width);
    console::write_bottom_frame(console, all_clear_field_width);
    console.write_line({});
    console.write_line({});
    console.program_end(exit_code(settings, Finding::all_clear));
}

static_assert(program::command_line::fits_help_screen(help_text));
constexpr const program::PackedText& packed_help = program::pack<program::crlf_lines_of<help_text>>();

} // namespace

void run(platform::Machine& machine)
{
    // The command line is read before anything else happens, and a wrong
    // one changes nothing: no tone, no screen, no chip or file access.
    namespace command_line = program::command_line;
    command_line::answer_help(machine, packed_help);
    std::optional<Settings> settings = read_settings(machine.command_tail());
    if (!settings) command_line::show_help(machine, packed_help, command_line::exit_wrong_command_line);

    // The trap is in force from here: every step that can fail gives its
    // error back and goes nowhere but to trap().
    console::Console console(machine);
    cmos::Chip chip(machine);

    if (!cmos::battery_good(chip))
        alarm_report(console, *settings, Finding::battery_failure, verdict_tone_pairs, packed<battery_report>());

    // The hold ends inside read_image, before the file is opened.
    cmos::RegisterImage chip_image = chip.read_image();
    cmos::RegisterImage file_image{};
    cmos::Error error = cmos::read_image(machine, file_image);
    bool matches = !error.failed() && configuration_matches(chip_image, file_image);

    // /X: the upper bank too, where reading finds one and confhi.sav was
    // saved; without the file the check is what it always was. The upper
    // bank is configuration throughout.
    if (matches && settings->whole_cmos) {
        cmos::RegisterImage upper_image = chip.read_image(cmos::Bank::upper);
        error = cmos::read_image(machine, file_image, cmos::upper_image_file_name);
        if (error == cmos::error::file_not_found || !cmos::has_upper_bank(chip_image, upper_image))
            error = cmos::error::none;
        else
            matches = !error.failed() && upper_image == file_image;
    }
    if (error.failed()) trap(console, *settings, error);
    if (!matches) alarm_report(console, *settings, Finding::mismatch, verdict_tone_pairs, packed<mismatch_report>());
    all_clear(console, *settings);
}

} // namespace cfgwatch
