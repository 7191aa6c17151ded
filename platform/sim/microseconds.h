#pragma once
// The simulated AT counts its time in microseconds: the machine, its chip,
// the processor runner and the machine file all say so in this one unit.
#include <cstdint>

namespace platform::sim {

constexpr uint64_t microseconds_per_second = 1'000'000;

} // namespace platform::sim
