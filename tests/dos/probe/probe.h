#pragma once
// A small program that exercises the real-mode machine layer in DOSBox
// before the kit's programs exist: screen, CMOS ports, keyboard, tones,
// files, standard output and exit code (with a tone still sounding).
#include "platform/machine.h"

namespace probe {

constexpr uint8_t exit_code = 7;

// Command tail: the number of ticks to wait for a key press (none: no wait).
[[noreturn]] void run(platform::Machine& machine);

} // namespace probe
