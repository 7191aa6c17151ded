#include "console/console.h"

#include "console/typed_value.h"

namespace console {

namespace {

constexpr uint8_t last_output_row = Console::output_rows - 1; // counted from 0
constexpr uint8_t screen_columns = 80;
constexpr uint8_t key_enter = 0x0D;
constexpr uint8_t key_backspace = 0x08;
constexpr uint8_t grey_key_prefix = 0xE0;
// Far above any tone the programs play: a timer hook that stopped counting
// must not hold the program for ever.
constexpr uint32_t tone_overrun_ticks = 18;

platform::KeyService keyboard_service(platform::Machine& machine)
{
    bool enhanced = (machine.bios_data_byte(platform::bda::keyboard_flags_3) & platform::bda::enhanced_keyboard) != 0;
    return enhanced ? platform::KeyService::extended_service : platform::KeyService::old_service;
}

uint32_t ticks_since(platform::Machine& machine, uint32_t start)
{
    uint32_t now = machine.ticks();
    return now >= start ? now - start : now + platform::ticks_per_day - start; // the count wraps at midnight
}

} // namespace

void Console::clear_screen()
{
    machine_.scroll_up(platform::Window{}, 0);
    machine_.set_cursor(platform::Cursor{});
}

void Console::enter_output_area()
{
    platform::Cursor at = machine_.cursor();
    if (at.row <= last_output_row) return;
    machine_.scroll_up(platform::Window{0, 0, last_output_row, screen_columns - 1}, 1);
    machine_.set_cursor(platform::Cursor{last_output_row, at.column});
}

void Console::put_character(uint8_t code)
{
    platform::Cursor at = machine_.cursor();
    if (at.column >= screen_columns) {
        end_line();
        at = machine_.cursor();
    }
    machine_.write_character(code);
    machine_.set_cursor(platform::Cursor{at.row, static_cast<uint8_t>(at.column + 1)});
}

void Console::end_line()
{
    platform::Cursor at = machine_.cursor();
    if (at.row >= last_output_row) {
        machine_.scroll_up(platform::Window{0, 0, last_output_row, screen_columns - 1}, 1);
        machine_.set_cursor(platform::Cursor{last_output_row, 0});
        return;
    }
    machine_.set_cursor(platform::Cursor{static_cast<uint8_t>(at.row + 1), 0});
}

void Console::write_text(std::string_view text)
{
    enter_output_area();
    for (char c : text) put_character(static_cast<uint8_t>(c));
}

void Console::write_blanks(int count)
{
    enter_output_area();
    for (int i = 0; i < count; ++i) put_character(' ');
}

void Console::write_line(std::string_view text)
{
    write_text(text);
    end_line();
}

void Console::write_lines(const program::PackedText& lines)
{
    program::PackedLines reader(lines);
    std::string_view line;
    while (reader.next(line)) write_line(line);
}

KeyValue Console::key_poll()
{
    platform::KeyService service = keyboard_service(machine_);
    if (!machine_.keystroke_status(service)) {
        machine_.idle();
        return KeyValue{};
    }
    platform::KeystrokeWord word = machine_.read_keystroke(service);
    auto code = static_cast<uint8_t>(word);
    auto scan = static_cast<uint8_t>(word >> 8);
    if (code == 0 || (code == grey_key_prefix && scan != 0)) return KeyValue::extended(scan);
    return KeyValue::character(static_cast<char>(code));
}

void Console::timed_wait(uint32_t seconds)
{
    uint32_t limit = ticks_for_seconds(seconds);
    uint16_t presses = machine_.key_presses();
    uint32_t start = machine_.ticks();
    while (machine_.key_presses() == presses) {
        if (seconds != 0 && ticks_since(machine_, start) >= limit) return;
        machine_.idle();
    }
}

void Console::tone(int16_t frequency_hz, uint16_t duration_ticks)
{
    uint32_t start = machine_.ticks();
    while (machine_.tone_sounding() && ticks_since(machine_, start) < last_tone_ticks_ + tone_overrun_ticks)
        machine_.idle();
    uint16_t ticks = duration_ticks;
    uint32_t frequency = frequency_hz > 0 ? static_cast<uint32_t>(frequency_hz) : 1;
    uint32_t divisor = platform::pit_input_hz / frequency;
    machine_.start_tone(static_cast<uint16_t>(divisor > 0xFFFF ? 0xFFFF : divisor), ticks);
    last_tone_ticks_ = ticks;
}

bool Console::read_line(EntryText& line)
{
    platform::Cursor start = machine_.cursor();
    int room = screen_columns - 1 - start.column; // the line never wraps
    if (room > EntryText::capacity) room = EntryText::capacity;
    line.length = 0;
    for (;;) {
        KeyValue key = key_poll();
        if (key.empty() || key.text().size() != 1) continue; // extended keys do not edit
        auto code = static_cast<uint8_t>(key.text()[0]);
        if (code == key_enter) return true;
        if (code == key_backspace) {
            if (line.length == 0) continue;
            --line.length;
            platform::Cursor at = machine_.cursor();
            machine_.set_cursor(platform::Cursor{at.row, static_cast<uint8_t>(at.column - 1)});
            machine_.write_character(' ');
            continue;
        }
        if (code < 0x20 || line.length >= room) continue; // no control characters on the screen
        line.chars[line.length++] = static_cast<char>(code);
        put_character(code);
    }
}

EntryText Console::typed_entry(std::string_view prompt)
{
    for (;;) {
        write_text(prompt);
        write_text("? ");
        EntryText line;
        (void)read_line(line);
        end_line();
        EntryText value;
        if (typed_value(line.text(), value)) return value;
        write_line("Redo from start");
    }
}

void Console::program_end(uint8_t exit_code)
{
    machine_.exit_program(exit_code);
}

} // namespace console
