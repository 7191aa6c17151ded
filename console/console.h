#pragma once
// The console operations of the two CMOS programs: the one way they write to
// the screen, read keys, wait, sound tones and end.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/machine.h"
#include "program/packed_text.h"

namespace console {

// What a key poll gives: empty, one character code, or character 0 followed
// by the scan code of an extended key.
class KeyValue {
public:
    constexpr KeyValue() = default;
    static constexpr KeyValue character(char code) { return KeyValue(code, 0, 1); }
    static constexpr KeyValue extended(uint8_t scan_code) { return KeyValue('\0', static_cast<char>(scan_code), 2); }

    constexpr bool empty() const { return length_ == 0; }
    constexpr std::string_view text() const { return std::string_view(chars_.data(), length_); }
    constexpr bool operator==(std::string_view other) const { return text() == other; }

private:
    constexpr KeyValue(char first, char second, uint8_t length) : chars_{first, second}, length_(length) {}
    std::array<char, 2> chars_{};
    uint8_t length_ = 0;
};

// The text of a typed entry; it lives in the entry's own storage.
struct EntryText {
    static constexpr int capacity = 80;
    std::array<char, capacity> chars{};
    uint8_t length = 0;
    constexpr std::string_view text() const { return std::string_view(chars.data(), length); }
};

class Console {
public:
    static constexpr uint8_t output_rows = 24; // row 25 is never written but by clear screen

    explicit Console(platform::Machine& machine) : machine_(machine) {}

    void clear_screen();
    void write_line(std::string_view text);
    void write_lines(const program::PackedText& lines);
    void write_text(std::string_view text);
    // A literal's length comes from its type, so no call site counts it out
    // at run time; a buffer must say its length (a view), never its size.
    template <size_t N> void write_line(const char (&text)[N]) { write_line(std::string_view(text, N - 1)); }
    template <size_t N> void write_text(const char (&text)[N]) { write_text(std::string_view(text, N - 1)); }
    template <size_t N> void write_line(char (&)[N]) = delete;
    template <size_t N> void write_text(char (&)[N]) = delete;
    void write_blanks(int count); // long runs of blanks are made, not stored
    KeyValue key_poll();
    // Waits for a key press after the call, or for n seconds (n = 0: no limit);
    // the key stays in the keyboard buffer.
    void timed_wait(uint32_t seconds);
    // Starts a tone once the one before has ended; returns as it starts.
    // Whole ticks: the DOS programs run on a 386 without a coprocessor.
    void tone(int16_t frequency_hz, uint16_t duration_ticks);
    EntryText typed_entry(std::string_view prompt);
    [[noreturn]] void program_end(uint8_t exit_code = 0);

    platform::Machine& machine() { return machine_; }

private:
    void enter_output_area();
    void put_character(uint8_t code);
    void end_line();
    bool read_line(EntryText& line);

    platform::Machine& machine_;
    uint16_t last_tone_ticks_ = 0;
};

// 18.2 ticks a second, rounded to the nearest tick: 3 s are 55 ticks.
constexpr uint32_t ticks_for_seconds(uint32_t seconds)
{
    uint32_t remainder = seconds % 5;
    return 18 * seconds + seconds / 5 + (remainder >= 3 ? 1 : 0);
}

} // namespace console
