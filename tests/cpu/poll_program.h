#pragma once
// Small programs made here that read chip registers in a tight loop on the
// runner, and what they read, each read with the simulated time of its
// instruction.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/sim_harness.h"

namespace kit_test {

struct Sample {
    uint64_t microseconds; // at the index write, two instructions before the read
    uint8_t reg;
    uint8_t value;
};

// A .COM program that reads the registers in turn, rounds times, and ends:
//   mov ecx, rounds
//   next: mov al, reg / out 70h, al / in al, 71h     (for each register)
//         dec ecx / jnz next
//   mov ax, 4C00h / int 21h
// With no register it only counts down: two instructions a round.
std::vector<uint8_t> poll_program(std::initializer_list<uint8_t> registers, uint32_t rounds);

// Runs it on the scenario's machine (bounded in instructions and simulated
// time) and gives every read it made.
std::vector<Sample> run_poll(Scenario& s, const std::vector<uint8_t>& program);

} // namespace kit_test
