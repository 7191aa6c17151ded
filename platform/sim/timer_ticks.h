#pragma once
// The BIOS timer tick on the simulated AT's clock: the PIT's channel 0
// divides its input by 65536 (a divisor of 0) and each of its ends is one
// IRQ 0, about 18.2 a second. Every host-side count of ticks comes from here.
#include <cstdint>

#include "platform/machine.h"
#include "platform/sim/microseconds.h"

namespace platform::sim {

constexpr uint64_t pit_counts_per_tick = 65536;

// The ticks that have ended by a moment since power-on.
constexpr uint64_t ticks_at(uint64_t microseconds)
{
    return microseconds * pit_input_hz / (pit_counts_per_tick * microseconds_per_second);
}

// The first microsecond at which a tick has ended.
constexpr uint64_t microseconds_at_tick(uint64_t tick)
{
    return (tick * pit_counts_per_tick * microseconds_per_second + pit_input_hz - 1) / pit_input_hz;
}

static_assert(ticks_at(microseconds_at_tick(1)) == 1 && ticks_at(microseconds_at_tick(1) - 1) == 0);
static_assert(ticks_at(24ull * 60 * 60 * microseconds_per_second) == ticks_per_day); // the BIOS day is this many ticks

} // namespace platform::sim
