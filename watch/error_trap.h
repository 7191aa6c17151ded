#pragma once
// CFGWATCH's one error trap. A failing step hands its error number here and
// the check is over: there is no retry and no way back.
#include "cmos/errors.h"
#include "console/console.h"
#include "watch/switches.h"

namespace cfgwatch {

// The missing-file report for error 53, the general-error report for any
// other number; neither shows the number.
[[noreturn]] void trap(console::Console& console, Settings settings, cmos::Error error);

} // namespace cfgwatch
