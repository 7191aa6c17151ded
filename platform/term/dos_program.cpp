#include "platform/term/dos_program.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "kit_programs.h"
#include "platform/cpu/runner.h"
#include "platform/term/host_program.h"

namespace platform::term {

namespace {

// The kit's programs meet the user as their host builds do; any other
// program takes the screen.
Presentation presentation_of(const std::string& name)
{
#define KIT_PRESENTATION_OF(program, dos_name, presentation) \
    if (name == dos_name) return Presentation::presentation;
    KIT_PROGRAMS(KIT_PRESENTATION_OF)
#undef KIT_PRESENTATION_OF
    return Presentation::screen;
}

} // namespace

int run_dos_program(int argc, char** argv)
{
    std::filesystem::path file = std::filesystem::absolute(argv[0]);
    // Refused before the terminal or the machine is taken, so that it reads
    // the same with a terminal or without.
    try {
        (void)cpu::read_program(file);
    } catch (const cpu::RunStopped& refused) {
        std::fprintf(stderr, "atsim: %s\n", refused.what());
        return 1;
    }
    std::string name = file.stem().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    HostProgram program{name.c_str(),
                        [file](sim::SimMachine& machine, FrontEnd& front_end) {
                            // Interactive: bounded by the user, who can end it with a signal
                            // or the stop chord whatever it does.
                            cpu::Runner runner(machine, cpu::Limits{});
                            runner.between_slices = [&front_end] { front_end.between_slices(); };
                            try {
                                runner.load(file);
                                runner.run();
                            } catch (const cpu::RunStopped& stopped) {
                                throw FrontEndError(stopped.what());
                            }
                        },
                        presentation_of(name),
                        {}}; // no help of its own: --help and --version are the DOS program's
    return run_host_program(program, argc, argv);
}

} // namespace platform::term
