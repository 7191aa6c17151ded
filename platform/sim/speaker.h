#pragma once
// The AT's speaker: timer channel 2, which divides the timer's input clock
// by the divisor written to port 42h, and port 61h, whose two low bits open
// the channel's gate and drive the speaker. A tone is the time both stand
// open, whoever opens them; the kit's own tones also carry the tick on which
// the timer hook closes them.
#include <cstdint>
#include <optional>

namespace platform::sim {

class Speaker {
public:
    enum class Change : uint8_t { none, tone_started, tone_ended };

    // Ports 43h and 42h: channel 2's divisor, low byte then high byte after a control word for it.
    void write_timer(uint16_t port, uint8_t value);
    // Port 61h: what the write did to the tone.
    Change write_gate(uint8_t value);
    uint8_t gate() const { return gate_; } // as last written: the bits it keeps
    bool sounding() const;
    // The pitch channel 2 gives now, rounded; 0 before a divisor was written.
    uint32_t frequency_hz() const;
    // Counted from power-on: the front end rings the bell for each new one.
    uint64_t tones_started() const { return tones_started_; }

    // The tick (since power-on) on which the sounding tone is to end.
    void end_on(uint64_t tick) { end_tick_ = tick; }
    // Whether that tick has come; it is then forgotten.
    bool end_due(uint64_t tick);
    // Forgets the end; whether a tone was waiting for one.
    bool cancel_end();

private:
    uint8_t gate_ = 0;
    bool high_byte_next_ = false;
    uint16_t divisor_ = 0;
    uint64_t tones_started_ = 0;
    std::optional<uint64_t> end_tick_;
};

} // namespace platform::sim
