/*
 * Two register reads decide the battery's state, and a failed first one skips the second.
 */
#include "cmos/battery_test.h"

namespace cmos {

bool battery_good(Chip& chip)
{
    if ((chip.read(reg::status_d) & reg::d_valid_ram_and_time) == 0) return false;
    return (chip.read(reg::diagnostic_status) & reg::diagnostic_power_lost) == 0;
}

} // namespace cmos
