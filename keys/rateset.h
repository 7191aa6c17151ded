#pragma once
// RATESET: hands the typematic delay and rate codes of its command line to
// the BIOS in one call, after checking them and the enhanced keyboard.
#include "platform/machine.h"

namespace rateset {

[[noreturn]] void run(platform::Machine& machine);

} // namespace rateset
