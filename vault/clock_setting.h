#pragma once
#include "cmos/chip.h"
#include "console/console.h"

namespace cfgvault {

// Menu key 4: asks for the time and the date until every field is valid,
// then writes them and clears the alarm under one update hold. The caller
// draws the menu again.
void set_clock(console::Console& console, cmos::Chip& chip);

} // namespace cfgvault
