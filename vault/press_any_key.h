#pragma once
#include "cmos/console.h"

namespace cfgvault {

// Ends every message screen: an empty line, the prompt, and any key taken
// from the buffer (Shift, Ctrl or Alt alone put nothing there).
void press_any_key(cmos::Console& console);

} // namespace cfgvault
