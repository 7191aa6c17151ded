#pragma once
// Runs a program made in a test: its bytes as T.EXE on the scenario's disk,
// under the runner with bounds, to its end or to the runner's one line.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cpu/runner.h"
#include "tests/support/sim_harness.h"

namespace kit_test {

using Bytes = std::vector<uint8_t>;

struct Outcome {
    int exit_code = -1;
    std::string stopped; // the runner's line, when it stopped the run
    platform::cpu::LoadedProgram program{};
};

inline Outcome run_file(Scenario& s, const std::filesystem::path& file, platform::cpu::Limits limits)
{
    platform::cpu::Runner runner(s.machine, limits);
    Outcome outcome;
    try {
        runner.load(file);
        outcome.program = runner.program();
        runner.run();
    } catch (const platform::sim::ProgramEnd& end) {
        outcome.exit_code = end.exit_code;
    } catch (const platform::cpu::RunStopped& stopped) {
        outcome.stopped = stopped.what();
    }
    return outcome;
}

inline Outcome run_image(Scenario& s, const Bytes& image, platform::cpu::Limits limits = {10'000'000, 60'000'000})
{
    std::filesystem::path file = s.file("T.EXE");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return run_file(s, file, limits);
}

} // namespace kit_test
