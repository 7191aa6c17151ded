/*
 * Keeps time in microseconds and derives the ticks from the total, so rounding does not build up
 * over many small steps. run_for only reports that a tick ended; the BIOS count moves when
 * count_tick is called.
 */
#include "platform/sim/timer.h"

#include "platform/sim/timer_ticks.h"

namespace platform::sim {

uint64_t Timer::ticks_since_power_on() const { return ticks_at(microseconds_); }

uint64_t Timer::microseconds_to_next_tick() const
{
    return microseconds_at_tick(ticks_since_power_on() + 1) - microseconds_;
}

bool Timer::run_for(uint64_t microseconds)
{
    uint64_t tick_before = ticks_since_power_on();
    microseconds_ += microseconds;
    return ticks_since_power_on() != tick_before;
}

uint32_t Timer::tick_count() const
{
    return static_cast<uint32_t>(bda_.word(bda::tick_count) | uint32_t{bda_.word(bda::tick_count + 2)} << 16);
}

void Timer::set_tick_count(uint32_t ticks_since_midnight)
{
    uint32_t count = ticks_since_midnight % ticks_per_day;
    bda_.put_word(bda::tick_count, static_cast<uint16_t>(count));
    bda_.put_word(bda::tick_count + 2, static_cast<uint16_t>(count >> 16));
}

void Timer::count_tick()
{
    uint32_t count = tick_count() + 1;
    // A program may have stored a count beyond the day's end; that too wraps to 0 and sets the
    // flag.
    if (count >= ticks_per_day) {
        count = 0;
        bda_.put_byte(bda::midnight_passed, 1);
    }
    set_tick_count(count);
}

} // namespace platform::sim
