#pragma once
// Every way a run on the simulated AT ends early, in one place: what the
// host side throws from deep inside a run (a machine call, the engine's
// loop, the front end's wait) to the one frame that reports it and saves
// the machine, run_host_program.
//
// Two kinds, on purpose:
// - Endings that are no fault (the program's own exit, an ending signal,
//   the stop chord) derive from nothing. The reporting frame's last nets
//   are `catch (const std::exception&)` and `catch (...)`, which say "an
//   internal error"; these must never fall into them, nor into any
//   library's std::exception handler on their way up, and they carry a
//   value, not a text.
// - Faults that end the run with one line for the user derive from
//   std::runtime_error: the text is that line.
//
// The layers that throw them name them as their own (cpu::RunStopped,
// term::MachineFileError), so each is declared into its layer below.
#include <cstdint>
#include <stdexcept>

namespace platform::sim {

// The program ended through the machine interface (exit_program).
struct ProgramEnd {
    uint8_t exit_code;
};

// An ending signal arrived; the run is over.
struct Interrupted {
    int signal;
};

// The user typed the front end's stop chord; the run is over.
struct StopChordTyped {};

// A DOS program cannot be loaded or cannot go on: one line naming what and where.
struct RunStopped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The front end cannot go on; the text is the one line the user sees.
struct FrontEndError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A machine file that cannot be read, parsed or written; the text names the
// file and says what is wrong with it.
struct MachineFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The machine is held by another program; the text names the file and the holder.
struct MachineInUse : MachineFileError {
    using MachineFileError::MachineFileError;
};

} // namespace platform::sim

namespace platform::cpu {
using sim::RunStopped;
} // namespace platform::cpu

namespace platform::term {
using sim::FrontEndError;
using sim::Interrupted;
using sim::MachineFileError;
using sim::MachineInUse;
using sim::StopChordTyped;
} // namespace platform::term
