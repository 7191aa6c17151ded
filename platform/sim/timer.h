#pragma once
// The AT's time: the microseconds since power-on, timer channel 0's ticks
// (one IRQ 0 each, about 18.2 a second) and the BIOS's count of them since
// midnight in its data area, which a program may read or set.
#include <cstdint>

#include "platform/sim/bios_data_area.h"

namespace platform::sim {

class Timer {
public:
    explicit Timer(GuestMemory& memory) : bda_(memory) {}

    uint64_t microseconds() const { return microseconds_; }
    uint64_t ticks_since_power_on() const;
    uint64_t microseconds_to_next_tick() const;
    // At most up to the next tick's end; whether a tick ended.
    bool run_for(uint64_t microseconds);

    // The BIOS count at 0040h:006Ch.
    uint32_t tick_count() const;
    void set_tick_count(uint32_t ticks_since_midnight);
    // What the BIOS timer handler does at each tick: counts it, wrapping at
    // midnight with the overflow flag at 0040h:0070h.
    void count_tick();

private:
    BiosDataArea bda_;
    uint64_t microseconds_ = 0;
};

} // namespace platform::sim
