#pragma once
// What every host program of the kit does around its DOS program: hold the
// simulated AT's machine file and load it, run the program on it in this
// terminal, and save the machine again when the run changed it, whichever
// way the program ended. A command line of exactly --help or --version is
// answered here; any other is the program's.
#include <functional>
#include <string_view>

#include "platform/machine.h"
#include "platform/term/front_end.h"

namespace platform::term {

struct HostProgram {
    const char* name; // as the user types it
    // Runs the program on the machine, whose driver the front end is.
    std::function<void(sim::SimMachine&, FrontEnd&)> entry;
    Presentation presentation;
    // The program's DOS help text (CR LF), which the host's --help shows;
    // a program without one has every command line to itself.
    std::string_view help_text;
};

// Gives the exit code; a program ended by a signal ends the process by the
// same signal once the terminal and the machine file are in order (a shell
// shows 128 + its number), one ended by the stop chord with exit_stop_chord.
int run_host_program(const HostProgram& program, int argc, char** argv);

} // namespace platform::term
