#pragma once
// What every host program of the kit does around its DOS program: load the
// simulated AT from the machine file, run the program on it in this
// terminal, save the machine again, whichever way the program ended.
#include <functional>

#include "platform/machine.h"
#include "platform/term/front_end.h"

namespace platform::term {

struct HostProgram {
    const char* name; // as the user types it
    std::function<void(sim::SimMachine&)> entry;
    Presentation presentation;
};

// Gives the exit code; a program ended by a signal ends the process by the
// same signal once the terminal and the machine file are in order.
int run_host_program(const HostProgram& program, int argc, char** argv);

} // namespace platform::term
