// The processor's ports are the machine's ports; its instructions are the
// machine's time; the machine's interrupt requests become interrupts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/cpu/runner.h"
#include "platform/sim/microseconds.h"

namespace platform::cpu {

using sim::microseconds_per_second;

PortBus Runner::port_bus()
{
    // Every access goes through the machine, so its trace and devices see
    // it, at the time of the instruction that makes it: the instructions
    // run up to it are accounted first, so a tight poll sees the chip's
    // update cycle and periodic flag at their moments, not at slice ends.
    return PortBus{[this](uint16_t port) {
                       account_time();
                       return machine_.read_port(port);
                   },
                   [this](uint16_t port, uint8_t value) {
                       account_time();
                       machine_.write_port(port, value);
                   }};
}

void Runner::account_time()
{
    uint64_t executed = cpu_.instructions() - instructions_accounted_;
    instructions_accounted_ = cpu_.instructions();
    uint64_t scaled = executed * microseconds_per_second + time_remainder_;
    time_remainder_ = scaled % instructions_per_second;
    if (uint64_t microseconds = scaled / instructions_per_second) machine_.advance_microseconds(microseconds);
}

uint64_t Runner::instructions_to_next_tick() const
{
    uint64_t needed = machine_.microseconds_to_next_tick() * instructions_per_second;
    uint64_t instructions = needed > time_remainder_ ? (needed - time_remainder_ + microseconds_per_second - 1) / microseconds_per_second : 1;
    return std::max<uint64_t>(instructions, 1);
}

// As the processor does between instructions: a request the controller
// lets through is taken only while IF is set.
void Runner::take_hardware_interrupt()
{
    if (!(cpu_.get(Register::flags) & flag::interrupt)) return;
    if (auto line = machine_.interrupt_controller().acknowledge())
        interrupt(static_cast<uint8_t>(sim::InterruptController::first_vector + *line), cpu_.get(Register::ip));
}

void Runner::check_limits() const
{
    if (limits_.instructions && cpu_.instructions() > limits_.instructions)
        throw RunStopped("the program ran " + std::to_string(limits_.instructions) + " instructions without ending");
    if (limits_.microseconds && machine_.microseconds() - microseconds_at_start_ > limits_.microseconds)
        throw RunStopped("the program ran " + std::to_string(limits_.microseconds / microseconds_per_second) +
                         " seconds of simulated time without ending");
}

} // namespace platform::cpu
