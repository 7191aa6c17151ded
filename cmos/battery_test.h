#pragma once
// The battery test both CMOS programs take before they trust the chip.
#include "cmos/chip.h"

namespace cmos {

// Register D says the RAM and time are valid and the BIOS saw no power
// loss at its start (bit 7 of register 0Eh). Register 0Eh is not read
// once register D has failed.
[[nodiscard]] inline bool battery_good(Chip& chip)
{
    if ((chip.read(platform::cmos_reg::register_d) & platform::cmos_reg::d_valid_ram_and_time) == 0) return false;
    return (chip.read(platform::cmos_reg::diagnostic_status) & platform::cmos_reg::diagnostic_power_lost) == 0;
}

} // namespace cmos
