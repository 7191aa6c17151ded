// The entry of one host program; the build compiles it once per program
// with PROGRAM_HEADER, PROGRAM_ENTRY, PROGRAM_HELP, PROGRAM_NAME and
// PROGRAM_PRESENTATION.
#include PROGRAM_HEADER

#include "platform/term/host_program.h"

int main(int argc, char** argv)
{
    auto entry = [](platform::sim::SimMachine& machine, platform::term::FrontEnd&) { PROGRAM_ENTRY(machine); };
    platform::term::HostProgram program{PROGRAM_NAME, entry, platform::term::Presentation::PROGRAM_PRESENTATION,
                                        PROGRAM_HELP};
    return platform::term::run_host_program(program, argc, argv);
}
