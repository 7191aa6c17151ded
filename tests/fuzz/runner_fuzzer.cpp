// Arbitrary bytes as a DOS program (a flat image, or an MZ executable when
// they start so; the seeds hold the kit's own executables), run by the
// processor runner on the simulated AT for a bounded number of instructions
// and of simulated time. Whatever the program does, the run must end in one
// of the runner's own ways, and no host memory outside the simulated
// megabyte may be touched (the sanitizers tell). The disk is an empty
// directory, write-protected, so that no input changes what the next finds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/cpu/runner.h"

namespace {

constexpr platform::cpu::Limits bounds{20'000, 1'000'000};

// Made at the first input, removed when the fuzzer exits.
struct WorkDirectory {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("runner_fuzzer." + std::to_string(::getpid()));
    WorkDirectory() { std::filesystem::create_directories(path / "disk"); }
    ~WorkDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path& work_directory()
{
    static const WorkDirectory directory;
    return directory.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::filesystem::path program = work_directory() / "FUZZ.EXE";
    std::ofstream(program, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    platform::sim::SimMachine machine(work_directory() / "disk");
    machine.set_disk_condition(platform::sim::DiskCondition::write_protected);
    machine.redirect_standard_output(true);
    platform::cpu::Runner runner(machine, bounds);
    try {
        runner.load(program);
        runner.run();
    } catch (const platform::sim::ProgramEnd&) {
    } catch (const platform::cpu::RunStopped&) {
    }
    if (runner.instructions() > bounds.instructions + 1) std::abort();
    return 0;
}
