#pragma once
// The AT's first interrupt controller (an 8259A at ports 20h/21h) as far as
// a real-mode processor under the simulated machine needs it: requests
// latched per line, one in service at a time per priority, and the
// non-specific end of interrupt that the BIOS handlers send.
#include <cstdint>
#include <optional>

#include "platform/ports.h"

namespace platform::sim {

class InterruptController {
public:
    static constexpr uint8_t timer_line = 0;
    static constexpr uint8_t keyboard_line = 1;
    static constexpr uint8_t first_vector = 0x08; // line 0 raises INT 08h

    // A second request before the first was taken is lost, as on the chip.
    void request(uint8_t line) { requested_ |= bit(line); }
    // The line the processor takes next, if any: the lowest requested line
    // above every line in service. Taking it puts it in service.
    std::optional<uint8_t> acknowledge();
    // Whether a request waits, taken now or once the one in service ends.
    bool waiting() const { return (requested_ & ~masked_) != 0; }
    // Ends the highest-priority interrupt in service.
    void end_interrupt();
    void write_command(uint8_t value)
    {
        if (value == port_value::end_of_interrupt) end_interrupt();
    }
    void write_mask(uint8_t mask) { masked_ = mask; }
    uint8_t mask() const { return masked_; }
    bool in_service(uint8_t line) const { return (in_service_ & bit(line)) != 0; }
    bool requested(uint8_t line) const { return (requested_ & bit(line)) != 0; }

private:
    static constexpr uint8_t bit(uint8_t line) { return static_cast<uint8_t>(1u << line); }
    uint8_t requested_ = 0;
    uint8_t in_service_ = 0;
    uint8_t masked_ = 0;
};

} // namespace platform::sim
