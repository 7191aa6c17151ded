#pragma once
// Turns the bytes a terminal sends for typed keys into the keystroke words
// the BIOS of an AT with a 101/102-key keyboard would store for the same
// keys. The multi-byte sequences come from the terminal's terminfo entry
// (function keys, cursor and editing keys, and their Shift/Ctrl/Alt forms
// where the entry lists them), never from a table of our own.
//
// A terminal reports keys that type something; Shift, Ctrl and Alt pressed
// alone send nothing, so the simulated keyboard never sees them alone.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace platform::term {

class KeyDecoder {
public:
    // Reads the key sequences of the terminal's terminfo entry (loaded).
    KeyDecoder();
    // For tests: the sequences given directly.
    struct Sequence {
        std::string bytes;
        KeystrokeWord word;
    };
    explicit KeyDecoder(std::vector<Sequence> sequences);

    void feed(std::string_view bytes) { pending_ += bytes; }
    // The next whole key, if the bytes so far make one. A lone Esc (or Esc
    // and part of a sequence) is only decided once `settled` says no more
    // bytes came within the escape delay.
    std::optional<KeystrokeWord> next(bool settled);
    // Bytes of a key are waiting for the escape delay to decide them.
    bool undecided() const { return !pending_.empty(); }
    // How long a terminal takes at most to send the rest of a sequence.
    static constexpr int escape_delay_ms = 30;

private:
    // Sequences that are not keys we know (unknown CSI or SS3 codes) are
    // dropped as a whole rather than read as Esc and stray characters.
    size_t unknown_sequence_length() const;
    std::optional<KeystrokeWord> single_byte(uint8_t byte) const;
    std::optional<KeystrokeWord> alt_byte(uint8_t byte) const;

    std::vector<Sequence> sequences_;
    std::string pending_;
    uint8_t backspace_byte_ = 0x7F; // what the terminal's Backspace key sends
};

} // namespace platform::term
