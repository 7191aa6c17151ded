#pragma once
// The battery test both CMOS programs take before they trust the chip.
#include "cmos/chip.h"

namespace cmos {

// Register D says the RAM and time are valid and the BIOS saw no power
// loss at its start (bit 7 of register 0Eh). Register 0Eh is not read
// once register D has failed.
[[nodiscard]] bool battery_good(Chip& chip);

} // namespace cmos
