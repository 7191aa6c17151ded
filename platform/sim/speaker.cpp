/*
 * Turns raw port writes into tone events: timer bytes build the divisor, and a gate write reports
 * whether a tone began or ended. The tick for a tone's end is only remembered here; end_due does
 * not close the gate, so its caller must.
 */
#include "platform/sim/speaker.h"

#include "platform/machine.h"
#include "platform/ports.h"

namespace platform::sim {

namespace {

constexpr uint8_t gate_latched_bits = 0x0F; // the bits port 61h keeps
constexpr uint8_t channel_select_bits = 0xC0;
constexpr uint8_t channel_2_select = 0x80; // control word bits 7-6 = 2

bool on(uint8_t gate) { return (gate & port_value::speaker_on) == port_value::speaker_on; }

} // namespace

void Speaker::write_timer(uint16_t port, uint8_t value)
{
    if (port == port::timer_control) {
        if ((value & channel_select_bits) == channel_2_select) high_byte_next_ = false;
        return;
    }
    // After a control word for channel 2 the low byte comes first: 34h then 12h gives 1234h. A
    // further byte replaces the low half again.
    if (high_byte_next_)
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | value << 8);
    else
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
    high_byte_next_ = !high_byte_next_;
}

Speaker::Change Speaker::write_gate(uint8_t value)
{
    bool was_on = on(gate_);
    gate_ = value & gate_latched_bits;
    if (!was_on && on(gate_)) {
        ++tones_started_;
        return Change::tone_started;
    }
    return was_on && !on(gate_) ? Change::tone_ended : Change::none;
}

bool Speaker::sounding() const { return on(gate_); }

uint32_t Speaker::frequency_hz() const { return divisor_ ? (pit_input_hz + divisor_ / 2u) / divisor_ : 0; }

bool Speaker::end_due(uint64_t tick)
{
    // Past its tick an end is still due, but reported once.
    if (!end_tick_ || tick < *end_tick_) return false;
    end_tick_.reset();
    return true;
}

bool Speaker::cancel_end()
{
    bool waiting = end_tick_.has_value();
    end_tick_.reset();
    return waiting;
}

} // namespace platform::sim
