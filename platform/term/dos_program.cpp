#include "platform/term/dos_program.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

#include "kit_programs.h"
#include "platform/cpu/engine_process.h"
#include "platform/cpu/runner.h"
#include "platform/term/host_program.h"
#include "platform/term/terminal.h"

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

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// What a fault of the engine's process leaves: the terminal as it was, one
// line, and the machine file as it stood before the run (the process saves
// it only once its program has ended, by a rename, under its own lock,
// which the kernel released with it).
int supervised(const std::string& name, const std::function<int()>& run)
{
    TerminalKeeper terminal;
    cpu::EngineProcessEnd end{};
    try {
        end = cpu::run_in_engine_process(run, cpu::ParentSignals::passed_on);
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
        return 1;
    }
    switch (end.how) {
    case cpu::EngineProcessEnd::How::exited: return end.value;
    case cpu::EngineProcessEnd::How::signalled:
        // As the shell would have seen the program itself end.
        std::signal(end.value, SIG_DFL);
        std::raise(end.value);
        return 128 + end.value;
    case cpu::EngineProcessEnd::How::engine_fault:
    case cpu::EngineProcessEnd::How::own_fault:
    case cpu::EngineProcessEnd::How::unanswered: break;
    }
    (void)terminal.restore();
    std::string line = name + ": " + cpu::describe_fault(end) + "; machine unchanged\n";
    (void)write_all(2, line);
    if (end.how == cpu::EngineProcessEnd::How::unanswered) {
        // Ended as asked, if late: as the shell would have seen it.
        std::signal(end.value, SIG_DFL);
        std::raise(end.value);
        return 128 + end.value;
    }
    return 1;
}

} // namespace

int run_dos_program(int argc, char** argv)
{
    std::filesystem::path file = std::filesystem::absolute(argv[0]);
    // DOS runs nothing else.
    std::string extension = upper(file.extension().string());
    if (extension != ".COM" && extension != ".EXE") {
        std::fprintf(stderr, "atsim: %s: only a .COM or .EXE file is a DOS program\n", argv[0]);
        return 1;
    }
    // Refused before the terminal or the machine is taken, so that it reads
    // the same with a terminal or without.
    try {
        (void)cpu::read_program(file);
    } catch (const cpu::RunStopped& refused) {
        std::fprintf(stderr, "atsim: %s\n", refused.what());
        return 1;
    }
    std::string name = upper(file.stem().string());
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
    return supervised(name, [&] { return run_host_program(program, argc, argv); });
}

} // namespace platform::term
