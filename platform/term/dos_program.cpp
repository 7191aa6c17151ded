#include "platform/term/dos_program.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "platform/cpu/runner.h"
#include "platform/term/host_program.h"

namespace platform::term {

namespace {

// The kit's programs meet the user as their host builds do; any other
// program takes the screen.
Presentation presentation_of(const std::string& name)
{
    if (name == "CFGWATCH") return Presentation::lines_until_cleared;
    if (name == "RATESET") return Presentation::standard_output;
    if (name == "KEYSHOW") return Presentation::lines_until_cleared_or_redirected_output;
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
                        [file](sim::SimMachine& machine) {
                            // Interactive: bounded by the user, who can end it with a signal.
                            cpu::Runner runner(machine, cpu::Limits{});
                            runner.between_slices = [] {
                                if (int signal = signals::ending_signal()) throw Interrupted{signal};
                            };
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
