/*
 * Turns the command tail into a Settings value, word by word, and gives up at the first word it
 * does not accept. Letter switches are tried before the timed wait, whose digits go through a
 * strict parser of their own.
 */
#include "watch/switches.h"

#include "program/command_line.h"

namespace cfgwatch {

namespace {

namespace command_line = program::command_line;

constexpr char errorlevels_letter = 'E'; // /E
constexpr std::string_view wait_switch = "/T:";
constexpr uint16_t longest_wait_seconds = 255;

// The seconds of "/T:n": digits only, 1 to 255.
std::optional<uint8_t> wait_seconds(std::string_view digits)
{
    if (digits.empty()) return std::nullopt;
    uint16_t seconds = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        seconds = static_cast<uint16_t>(seconds * 10 + (c - '0'));
        // Testing after each digit keeps the next multiplication small: at most 255 * 10 + 9 =
        // 2559, well inside uint16_t. "256" fails at its third digit; "007" passes as 7.
        if (seconds > longest_wait_seconds) return std::nullopt;
    }
    // Zero is refused because Settings uses 0 for no limit.
    if (seconds == 0) return std::nullopt;
    return static_cast<uint8_t>(seconds);
}

} // namespace

std::optional<Settings> read_settings(std::string_view tail)
{
    Settings settings;
    command_line::Switch word;
    while (command_line::take_switch(tail, word)) {
        std::string_view text = word.text();
        char letter = command_line::switch_letter(text);
        if (letter == errorlevels_letter) {
            settings.errorlevels = true;
            continue;
        }
        if (letter == command_line::whole_cmos_letter) {
            settings.whole_cmos = true;
            continue;
        }
        // substr would bring in its range check; the size is tested first.
        if (text.size() >= wait_switch.size() &&
            command_line::same_switch(std::string_view(text.data(), wait_switch.size()), wait_switch)) {
            text.remove_prefix(wait_switch.size());
            auto seconds = wait_seconds(text);
            if (!seconds) return std::nullopt;
            // A later /T:n overwrites an earlier one.
            settings.wait_seconds = *seconds;
            continue;
        }
        // Settings already read are dropped too.
        return std::nullopt;
    }
    return settings;
}

} // namespace cfgwatch
