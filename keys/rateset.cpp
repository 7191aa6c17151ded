#include "keys/rateset.h"

#include <array>
#include <optional>
#include <string_view>

#include "keys/rateset_command_line.h"
#include "program/command_line.h"

namespace rateset {

namespace {

constexpr uint8_t exit_done = 0;
constexpr uint8_t exit_refused = 255;
constexpr int16_t largest_delay_code = 3; // 1 second before a held key repeats
constexpr int16_t largest_rate_code = 31; // 2 characters a second

constexpr std::string_view keyboard_missing =
    "You must have a 101/102 key keyboard and supporting BIOS\r\n"
    "to use this program.\r\n";

constexpr std::string_view line_break = "\r\n";
constexpr std::string_view confirmation = "New keyboard typematic values have been set\r\n";

// Messages go out one line at a time; every line of a message ends in CR LF.
void write_lines(platform::Machine& machine, std::string_view text)
{
    while (!text.empty()) {
        size_t length = 0;
        while (text[length++] != '\n') {
        }
        (void)machine.write_standard_output(std::string_view(text.data(), length));
        text.remove_prefix(length);
    }
}

[[noreturn]] void refuse(platform::Machine& machine, std::string_view message)
{
    write_lines(machine, message);
    machine.exit_program(exit_refused);
}

bool in_range(std::optional<int16_t> code, int16_t largest) { return code && *code >= 0 && *code <= largest; }

static_assert(program::command_line::fits_help_screen(help_text));

} // namespace

void run(platform::Machine& machine)
{
    program::command_line::answer_help(machine, help::parts);

    // Only the first two words are kept; a third is only counted.
    std::array<std::string_view, 2> words;
    size_t word_count = 0;
    std::string_view tail = machine.command_tail();
    while (auto word = program::command_line::take_word(tail)) {
        if (word_count == words.size()) {
            word_count = words.size() + 1;
            break;
        }
        words[word_count++] = *word;
    }
    if (word_count != words.size()) refuse(machine, usage_screen);

    // A word that is no number at all is refused like one out of range.
    std::optional<int16_t> delay_code = code_from_word(words[0]);
    if (!in_range(delay_code, largest_delay_code)) refuse(machine, usage_screen);
    std::optional<int16_t> rate_code = code_from_word(words[1]);
    if (!in_range(rate_code, largest_rate_code)) refuse(machine, usage_screen);

    if ((machine.bios_data_byte(platform::bda::keyboard_flags_3) & platform::bda::enhanced_keyboard) == 0)
        refuse(machine, keyboard_missing);

    machine.set_typematic(static_cast<uint8_t>(*delay_code), static_cast<uint8_t>(*rate_code));

    uint16_t written = machine.write_standard_output(confirmation);
    bool complete = written >= confirmation.size() - line_break.size(); // the line break does not count
    machine.exit_program(complete ? exit_done : exit_refused);
}

} // namespace rateset
