#pragma once
// The four operations of the menu. Each returns to the menu loop, which
// draws the menu again: normally, refused, or abandoned by the trap.
#include "vault/program.h"

namespace cfgvault {

void about(Program& program);
void save(Program& program);
void restore(Program& program);
void clock(Program& program);

} // namespace cfgvault
