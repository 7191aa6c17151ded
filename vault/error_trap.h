#pragma once
// The one error trap of CFGVAULT. Every failing step hands its error number
// here; the trap either lets the operation go on with its next step or
// abandons it, and the operation then returns straight to the menu loop.
#include "cmos/errors.h"
#include "vault/program.h"

namespace cfgvault {

enum class Resume : uint8_t {
    next_step,    // the operation goes on as if the failing step had completed
    menu_loop,    // the operation is abandoned; the menu is drawn again
};

void arm_trap(Program& program);
[[nodiscard]] Resume trap(Program& program, cmos::Error error);

// The standard text of an error number, as the fatal report writes it.
std::string_view error_text(cmos::Error error);

} // namespace cfgvault
