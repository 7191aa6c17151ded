#include "keys/keyshow.h"

#include <array>
#include <string_view>

#include "platform/hex_digits.h"
#include "program/command_line.h"

namespace keyshow {

namespace {

constexpr uint8_t exit_done = 0;
constexpr uint8_t exit_refused = 255;
constexpr platform::KeystrokeWord escape = 0x011B; // as the old service reports it
constexpr uint8_t value_row = 9;                   // right below the header

// No "$" here either (see keyshow.h).
constexpr std::string_view header_headings = "Buffer Code   New Services   Old Services\r\n";

// The value line and the rules above and below the headings are as wide as
// the headings; each code's field stands under its heading, 15 columns apart.
constexpr size_t line_width = 41;
constexpr size_t first_field_column = 3;
constexpr size_t field_spacing = 15;
constexpr size_t field_digits = 4;

using ValueLine = std::array<char, line_width>;

void write_rule(platform::Machine& machine)
{
    std::array<char, line_width + 2> rule;
    rule.fill('=');
    rule[line_width] = '\r';
    rule[line_width + 1] = '\n';
    (void)machine.write_standard_output(std::string_view(rule.data(), rule.size()));
}

void write_header(platform::Machine& machine)
{
    (void)machine.write_standard_output(header_introduction);
    write_rule(machine);
    (void)machine.write_standard_output(header_headings);
    write_rule(machine);
}

// Blanks with an "H" behind each field; the fields are filled on every pass.
ValueLine blank_value_line()
{
    ValueLine line;
    line.fill(' ');
    for (size_t field = 0; field < 3; ++field) line[first_field_column + field * field_spacing + field_digits] = 'H';
    return line;
}

void put_code(ValueLine& line, size_t field, uint16_t code)
{
    platform::put_hex_digits(&line[first_field_column + field * field_spacing + field_digits], code, field_digits);
}

// Waits for the buffer to hold a keystroke; gives the head offset. The
// keyboard interrupt moves the tail at any moment, so both words are read
// afresh on every round. idle() is the platform's, not a pause: on DOS it
// gives up the time slice, on the simulated AT it is how time passes and
// keys arrive.
uint16_t wait_for_keystroke(platform::Machine& machine)
{
    for (;;) {
        uint16_t head = machine.bios_data_word(platform::bda::keyboard_buffer_head);
        if (head != machine.bios_data_word(platform::bda::keyboard_buffer_tail)) return head;
        machine.idle();
    }
}

static_assert(program::command_line::fits_help_screen(help_text));

} // namespace

void run(platform::Machine& machine)
{
    // Any other command line is ignored, as it always was.
    program::command_line::answer_help(machine, help::parts);

    if ((machine.bios_data_byte(platform::bda::keyboard_flags_3) & platform::bda::enhanced_keyboard) == 0) {
        (void)machine.write_standard_output(keyboard_missing);
        machine.exit_program(exit_refused);
    }

    machine.set_video_mode(machine.video_mode()); // clears the screen, cursor to the top left
    write_header(machine);

    ValueLine line = blank_value_line();
    platform::KeystrokeWord last_old_code = 0;
    do {
        // The buffer word first, then the extended status, then the old one:
        // the old status call may drop a keystroke that has no old form.
        uint16_t head = wait_for_keystroke(machine);
        uint16_t buffer_code = machine.bios_data_word(head);
        uint16_t new_code = machine.keystroke_status(platform::KeyService::extended_service).value_or(0);
        auto old_status = machine.keystroke_status(platform::KeyService::old_service);
        last_old_code = old_status.value_or(0);
        if (old_status) (void)machine.read_keystroke(platform::KeyService::old_service);

        machine.set_cursor(platform::Cursor{value_row, 0});
        put_code(line, 0, buffer_code);
        put_code(line, 1, new_code);
        put_code(line, 2, last_old_code);
        (void)machine.write_standard_output(std::string_view(line.data(), line.size()));
    } while (last_old_code != escape);
    machine.exit_program(exit_done);
}

} // namespace keyshow
