#pragma once
#include "platform/machine.h"

namespace cfgwatch {

// The start-up checker: battery bits, then registers 16 to 63 against the
// image file; ends in the all-clear box or an alarm report, always with 0.
[[noreturn]] void run(platform::Machine& machine);

} // namespace cfgwatch
