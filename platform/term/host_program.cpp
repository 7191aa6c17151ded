/*
 * Carries one run of a DOS program from the command line to the process's exit code. The order is
 * fixed: answer the host's own options, install the signal handling, check the terminal, lock and
 * load the machine, run the entry, put the terminal back, save. The program's end arrives as an
 * exception, which becomes an exit code, a message or a signal number that is acted on only after
 * the save.
 */
#include "platform/term/host_program.h"

#include <csignal>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/sim/timer_ticks.h"
#include "platform/term/host_help.h"
#include "platform/term/machine_file.h"
#include "platform/term/machine_lock.h"

namespace platform::term {

namespace {

constexpr int exit_front_end_failed = 1;

void complain(const HostProgram& program, const std::string& text)
{
    std::string line = std::string(program.name) + ": " + text + "\n";
    (void)write_all(2, line);
}

} // namespace

int run_host_program(const HostProgram& program, int argc, char** argv)
{
    std::string answer = program.help_text.empty() ? std::string()
                                                   : host_option_answer(program.name, program.help_text, argc, argv);
    if (!answer.empty()) {
        size_t written = write_all(1, answer);
        return written == answer.size() ? 0 : exit_front_end_failed;
    }
    signals::install();
    // The simulated disk is the current directory.
    sim::SimMachine machine(std::filesystem::current_path());
    FrontEnd front_end(machine, program.name, program.presentation);
    try {
        // Checked before the lock and the load, so a terminal that cannot be used leaves the
        // machine file alone.
        front_end.check();
    } catch (const FrontEndError& error) {
        complain(program, error.what());
        return exit_front_end_failed;
    }

    std::filesystem::path machine_file = machine_file_path();
    MachineClock clock;
    std::optional<MachineLock> lock;
    try {
        // Locked before the load and held until after the save, so the whole load, run and save
        // cycle is covered.
        lock.emplace(machine_file, program.name);
        clock.restore(load_machine_file(machine_file), machine, wall_clock_microseconds());
    } catch (const MachineFileError& error) {
        complain(program, error.what());
        return exit_front_end_failed;
    }
    // As the BIOS does at start: the tick count begins at the chip's time of day.
    uint64_t time_of_day = static_cast<uint64_t>(machine.chip().seconds_of_day()) * sim::microseconds_per_second;
    machine.set_tick_count(static_cast<uint32_t>(sim::ticks_at(time_of_day)));
    machine.set_arguments(std::vector<std::string>(argv + 1, argv + argc));

    int exit_code = exit_front_end_failed;
    int ending_signal = 0;
    std::string failure;
    try {
        // Inside the try, so that a failed start still reaches finish() below.
        front_end.start();
        program.entry(machine, front_end);
    } catch (const sim::ProgramEnd& end) {
        exit_code = end.exit_code;
    } catch (const Interrupted& interrupted) {
        ending_signal = interrupted.signal;
    } catch (const StopChordTyped&) {
        failure = std::string("ended by ") + stop_chord_name;
        exit_code = exit_stop_chord;
    } catch (const FrontEndError& error) {
        failure = error.what();
    } catch (const std::exception& error) {
        failure = std::string("stopped by an internal error: ") + error.what();
    } catch (...) {
        failure = "stopped by an internal error";
    }
    front_end.finish();
    // Printed after finish(), when the terminal no longer belongs to the program.
    if (!failure.empty()) complain(program, failure);

    try {
        if (clock.changed(machine)) save_machine_file(machine_file, clock.capture(machine));
    } catch (const MachineFileError& error) {
        complain(program, error.what());
        // A failed save turns success into failure, but a code the program gave itself, such as 3,
        // is kept.
        if (exit_code == 0) exit_code = exit_front_end_failed;
    }

    // Picks up a signal that was noted but never thrown as Interrupted.
    if (!ending_signal) ending_signal = signals::ending_signal();
    if (ending_signal) {
        // The default action must be back before the raise, so that the signal ends the process
        // and the parent sees it.
        std::signal(ending_signal, SIG_DFL);
        std::raise(ending_signal);
    }
    return exit_code;
}

} // namespace platform::term
