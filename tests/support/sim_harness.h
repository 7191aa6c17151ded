#pragma once
// A fresh simulated AT per test case, driven in virtual time: the test says
// when keys go down and how far the clock may run before the program counts
// as hung.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/keystrokes.h"
#include "platform/sim/sim_machine.h"

namespace platform::cpu {
class Runner;
}

namespace kit_test {

using platform::sim::SimMachine;

// The two machines a scenario runs on: the host build on the simulated AT,
// or the DOS executable's own bytes on the processor under the same AT.
// Each test binary is built for one of them.
enum class MachineKind { host, dos };
MachineKind scenario_machine();

// One of the kit's programs, as each machine runs it.
struct Program {
    const char* dos_name; // build/dos/NAME.EXE
    std::function<void(platform::Machine&)> host_entry;
};

// Thrown when a program is still running after the scenario's tick limit.
struct Hang {
    uint32_t tick;
};

class Scenario : public platform::sim::Driver {
public:
    explicit Scenario(MachineKind kind = scenario_machine());
    ~Scenario();
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    SimMachine machine;

    // A key goes down at this tick (counted from the scenario's start).
    Scenario& key_at(uint32_t tick, platform::KeystrokeWord word);
    Scenario& key_alone_at(uint32_t tick);
    // Keys that go down one after another, each once the program has taken
    // the one before from the buffer (and at least one tick later).
    Scenario& type(std::string_view characters);
    Scenario& type(platform::KeystrokeWord word);
    Scenario& type_alone();
    // Runs once the program has taken every key typed before it, at its
    // next wait: a look at a screen that the next key replaces.
    Scenario& when_taken(std::function<void(SimMachine&)> action);
    // Anything else at a tick: change the disk, the chip, ...
    Scenario& at(uint32_t tick, std::function<void(SimMachine&)> action);
    Scenario& limit(uint32_t ticks) { limit_ = ticks; return *this; }

    // Runs a program to its end on the binary's machine; gives its exit
    // code. Throws Hang. On the DOS machine every run also checks that the
    // vectors are as they were and the speaker gate is closed at the end.
    int run(const Program& program);
    // Runs the host build's own functions: a scenario that depends on the build.
    int run(const std::function<void(platform::Machine&)>& program);
    // The processor of the DOS run under way (null on the host machine).
    platform::cpu::Runner* runner() { return runner_.get(); }

    // The screen as text: code page 437 line characters shown as their
    // Unicode forms, trailing blanks kept.
    std::string row(int row) const;     // row counted from 1
    std::string trimmed_row(int row) const;
    std::vector<std::string> screen() const; // all 25 rows, trimmed
    uint32_t tick() { return machine.ticks(); }
    // Ticks since the scenario's start, the clock of key_at and at.
    uint32_t elapsed_ticks() const { return elapsed_ticks_; }
    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path file(std::string_view name) const { return directory_ / std::string(name); }
    // Puts a file into the simulated disk's directory.
    void write_file(std::string_view name, std::string_view bytes) const;
    std::string read_file(std::string_view name) const;

    void idle(SimMachine& machine) override;

private:
    struct Timed {
        uint32_t tick;
        std::function<void(SimMachine&)> action;
    };
    struct Typed {
        bool alone;
        platform::KeystrokeWord word;
        std::function<void(SimMachine&)> action; // when set, no key: see when_taken
    };
    std::filesystem::path directory_;
    MachineKind kind_;
    std::unique_ptr<platform::cpu::Runner> runner_;
    std::vector<Timed> timed_;
    std::deque<Typed> typed_;
    uint32_t limit_ = 20000;
    uint32_t last_typed_tick_ = 0;
    uint32_t elapsed_ticks_ = 0; // since the scenario's start, whatever the tick count says
    bool typed_any_ = false;
};

// Where the DOS executables are, and one of them by its name.
std::filesystem::path dos_program(std::string_view name);

// The lines of a text fixture under tests/fixtures, e.g. "cfgwatch/battery.txt".
std::vector<std::string> fixture_lines(const std::string& path);

} // namespace kit_test
