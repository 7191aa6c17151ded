#pragma once
#include "platform/machine.h"

namespace cfgvault {

// The interactive CMOS utility: title, then the menu until key 5.
[[noreturn]] void run(platform::Machine& machine);

} // namespace cfgvault
