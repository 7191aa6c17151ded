#pragma once
// atsim run: a DOS executable's own bytes on the processor under the
// simulated AT, in this terminal, the way every host program of the kit runs.
#include <filesystem>

namespace platform::term {

// argv[0] is the executable; the words after it become its command tail.
int run_dos_program(int argc, char** argv);

} // namespace platform::term
