#pragma once
// The engine in a process of its own. The CPU library can end the whole
// process on input it was never meant to see (a fatal error inside its
// translator, a stray access), where no hook of ours is called first; a
// parent that waits for the process running it outlives any such fault and
// tells it from an ending of the program's own.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/cpu/engine_watch.h"

namespace platform::cpu {

struct EngineProcessEnd {
    enum class How : uint8_t {
        exited,       // value: the exit status
        signalled,    // value: an ending signal the process raised or was sent
        engine_fault, // value: the fatal signal, raised inside the engine
        own_fault,    // value: the fatal signal, raised outside it
        unanswered,   // value: the ending signal the parent got, which the child
                      // did not answer in time: the parent killed it
    } how;
    int value;
    EngineWatch watch; // where the engine stood at the end
};

// How the parent treats the signals it gets while it waits.
enum class ParentSignals : uint8_t {
    // Left as they are (a fuzzer's own handlers).
    kept,
    // An ending or job-control signal sent to the parent goes on to the
    // child; a child that stops stops the parent with it, so that the shell
    // sees the job stopped.
    passed_on,
};

// Runs body in a child process, which ends with body's result; the child's
// fatal signals have their default action there, so that the parent sees
// them. Throws std::runtime_error when no process can be made.
EngineProcessEnd run_in_engine_process(const std::function<int()>& body, ParentSignals signals);

// For a parent that keeps one engine process for many runs (a fuzzer's
// worker), the two halves of the above. In the child: the fatal signals'
// default action, so that the parent sees them, and this process's watch in
// the memory it shares with the parent.
void become_engine_process(EngineWatch* shared);
// In the parent: what the child's wait status says, with its watch as the
// child left it.
EngineProcessEnd engine_process_end(int wait_status, const EngineWatch& watch);

// One line: what happened and where, as the user sees it.
std::string describe_fault(const EngineProcessEnd& end);

// The signal's name, such as SIGABRT.
std::string signal_name(int number);

} // namespace platform::cpu
