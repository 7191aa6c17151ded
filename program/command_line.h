#pragma once
// The command tail as every program of the kit reads it, the way DOS's own
// commands do: words parted by blanks and tabs; a stretch in double quotes
// stays in one word and the quote marks are not part of it; a "/" inside a
// word starts the next switch, so "/E/T:30" is two. Switch letters are taken
// in either case.
//
// And the one way a program answers a request for help: "/?", "-?" or "/H"
// anywhere on its command line.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/machine.h"
#include "program/packed_text.h"

namespace program::command_line {

constexpr char quote = '"';
constexpr char switch_character = '/';

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Takes the next word off the front of the tail, as it stands there (quote
// marks included, no "/" splitting); none when only blanks and tabs are left.
constexpr std::optional<std::string_view> take_word(std::string_view& tail)
{
    size_t start = 0;
    while (start < tail.size() && is_blank(tail[start])) ++start;
    if (start == tail.size()) {
        tail = {};
        return std::nullopt;
    }
    // An opening quote with no closing one runs to the end of the tail.
    bool quoted = false;
    size_t end = start;
    for (; end < tail.size(); ++end) {
        if (tail[end] == quote)
            quoted = !quoted;
        else if (!quoted && is_blank(tail[end]))
            break;
    }
    std::string_view word(tail.data() + start, end - start); // substr would bring in its range check
    tail.remove_prefix(end);
    return word;
}

// One switch or plain word, its quote marks dropped. DOS keeps at most 127
// characters of tail, so a longer word (only a host program can be given
// one) is cut there.
struct Switch {
    static constexpr size_t capacity = 127;
    std::array<char, capacity> chars; // only the first length are ever read
    uint8_t length = 0;
    constexpr std::string_view text() const { return std::string_view(chars.data(), length); }
};

// Takes the next switch off the front of the tail into the word; false
// when only blanks and tabs are left. (An out-parameter: a returned copy
// of the word costs the DOS programs a block move at every call.)
constexpr bool take_switch(std::string_view& tail, Switch& word)
{
    size_t at = 0;
    while (at < tail.size() && is_blank(tail[at])) ++at;
    if (at == tail.size()) {
        tail = {};
        return false;
    }
    // A quoted empty word ("") is a word too, of no characters.
    word.length = 0;
    bool quoted = false;
    for (; at < tail.size(); ++at) {
        char c = tail[at];
        if (c == quote) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && (is_blank(c) || (c == switch_character && word.length > 0))) break;
        if (word.length < Switch::capacity) word.chars[word.length++] = c;
    }
    tail.remove_prefix(at);
    return true;
}

constexpr char upper_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The switch as given equals this name, letters in either case.
constexpr bool same_switch(std::string_view given, std::string_view name)
{
    if (given.size() != name.size()) return false;
    for (size_t index = 0; index < given.size(); ++index)
        if (upper_case(given[index]) != upper_case(name[index])) return false;
    return true;
}

constexpr bool is_help_switch(std::string_view word)
{
    if (word.size() != 2) return false;
    return (word[0] == '/' && (word[1] == '?' || upper_case(word[1]) == 'H')) || (word[0] == '-' && word[1] == '?');
}

constexpr bool asks_for_help(std::string_view tail)
{
    Switch word;
    while (take_switch(tail, word))
        if (is_help_switch(word.text())) return true;
    return false;
}

// The letter of a one-letter switch ("/x" gives 'X'); 0 for any other word.
constexpr char switch_letter(std::string_view word)
{
    return word.size() == 2 && word[0] == switch_character ? upper_case(word[1]) : 0;
}

// The switch of CFGVAULT and CFGWATCH that adds registers 64 to 127: /X.
constexpr char whole_cmos_letter = 'X';

// What every help text keeps to: it fits one screen above the prompt, and
// each line, CR LF ended, fits the 80 columns with room to spare.
constexpr size_t help_columns = 78;
constexpr size_t help_lines = 22;

constexpr bool fits_help_screen(std::string_view text)
{
    size_t lines = 0;
    size_t column = 0;
    for (size_t index = 0; index < text.size(); ++index) {
        char c = text[index];
        if (c == '\n') return false; // only as the end of CR LF, below
        if (c == '\r') {
            if (index + 1 == text.size() || text[index + 1] != '\n') return false;
            ++index;
            ++lines;
            column = 0;
            continue;
        }
        if (++column > help_columns) return false;
    }
    return column == 0 && lines > 0 && lines <= help_lines;
}

// Ends the program with the help on standard output, before it has touched
// anything: 0 when asked for, 255 after a command line it cannot take.
[[noreturn]] inline void show_help(platform::Machine& machine, std::string_view help_text, uint8_t exit_code)
{
    (void)machine.write_standard_output(help_text);
    machine.exit_program(exit_code);
}

// The same for a help made of parts (a joined_text's list), written part
// by part: a part the program writes anyway is then stored once.
template <size_t count>
[[noreturn]] inline void show_help(platform::Machine& machine, const std::string_view (&parts)[count], uint8_t exit_code)
{
    for (std::string_view part : parts) (void)machine.write_standard_output(part);
    machine.exit_program(exit_code);
}

// The same for a help stored packed (pack<crlf_lines_of<help_text>>()), where
// that pays: a program that packs other texts has the decoder already.
[[noreturn]] inline void show_help(platform::Machine& machine, const PackedText& help, uint8_t exit_code)
{
    PackedLines lines(help);
    std::string_view line;
    while (lines.next(line)) {
        (void)machine.write_standard_output(line);
        (void)machine.write_standard_output("\r\n");
    }
    machine.exit_program(exit_code);
}

constexpr uint8_t exit_help = 0;
constexpr uint8_t exit_wrong_command_line = 255;

// Ends the program with the help when its command line asks for it.
template <class Help>
inline void answer_help(platform::Machine& machine, const Help& help)
{
    if (asks_for_help(machine.command_tail())) show_help(machine, help, exit_help);
}

} // namespace program::command_line
