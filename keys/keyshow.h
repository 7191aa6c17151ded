#pragma once
// KEYSHOW: for every keystroke, the word in the BIOS keyboard buffer and what
// the extended and the old keyboard status services report for it, until
// the old service reports Esc.
#include "platform/machine.h"

namespace keyshow {

[[noreturn]] void run(platform::Machine& machine);

} // namespace keyshow
