// Arbitrary bytes as a DOS program (a flat image, or an MZ executable when
// they start so; the seeds hold the kit's own executables), run by the
// processor runner on the simulated AT for a bounded number of instructions
// and of simulated time. Whatever the program does, the run must end in one
// of the runner's own ways, and no host memory outside the simulated
// megabyte may be touched (the sanitizers tell). The disk is an empty
// directory, write-protected, so that no input changes what the next finds.
//
// Each input runs as atsim runs a program: in a process of its own, forked
// from one whose machine and engine are ready. A fault inside the CPU
// library ends that input, as the supervisor ends a run, and is counted by
// its signal; a fault of the kit's own code is run again in this process,
// where the sanitizers and the fuzzer report it with its reproducer. The
// child's coverage comes back through shared memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <elf.h>
#include <link.h>
#include <map>
#include <span>
#include <vector>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/cpu/engine_process.h"
#include "platform/cpu/runner.h"

namespace {

// The compiler's coverage counters for this program (the engine has none):
// their section, found in the program's own file. Naming the section's
// bounds in code would keep the fuzzer from registering them.
std::span<uint8_t> coverage_counters()
{
    std::ifstream file("/proc/self/exe", std::ios::binary);
    auto read_at = [&file](uint64_t at, void* into, size_t size) {
        file.seekg(static_cast<std::streamoff>(at));
        return static_cast<bool>(file.read(static_cast<char*>(into), static_cast<std::streamsize>(size)));
    };
    Elf64_Ehdr header{};
    if (!read_at(0, &header, sizeof header)) return {};
    auto section = [&](size_t index) {
        Elf64_Shdr entry{};
        (void)read_at(header.e_shoff + index * sizeof(Elf64_Shdr), &entry, sizeof entry);
        return entry;
    };
    Elf64_Shdr names = section(header.e_shstrndx);
    uintptr_t bias = 0;
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void* out) {
        *static_cast<uintptr_t*>(out) = info->dlpi_addr; // the program itself comes first
        return 1;
    }, &bias);
    const char wanted[] = "__sancov_cntrs";
    for (size_t index = 0; index < header.e_shnum; ++index) {
        Elf64_Shdr entry = section(index);
        char name[sizeof wanted] = {};
        if (read_at(names.sh_offset + entry.sh_name, name, sizeof name) && std::memcmp(name, wanted, sizeof wanted) == 0)
            return {reinterpret_cast<uint8_t*>(bias + entry.sh_addr), entry.sh_size};
    }
    return {};
}

// Short: most inputs rewrite the code they run, which the engine translates
// again at every instruction, so a longer bound buys depth at a high price.
constexpr platform::cpu::Limits bounds{5'000, 250'000};

struct WorkDirectory {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("runner_fuzzer." + std::to_string(::getpid()));
    WorkDirectory() { std::filesystem::create_directories(path / "disk"); }
    ~WorkDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The parent's machine and engine, made once; each child runs on its copy.
struct Ready {
    WorkDirectory directory;
    std::filesystem::path program = directory.path / "FUZZ.EXE";
    platform::sim::SimMachine machine{directory.path / "disk"};
    std::unique_ptr<platform::cpu::Runner> runner;
    std::span<uint8_t> coverage = coverage_counters();
    size_t counters = coverage.size();
    uint8_t* shared_counters = nullptr;
    std::map<std::string, unsigned> engine_faults; // by signal

    Ready()
    {
        machine.disk().set_condition(platform::sim::DiskCondition::write_protected);
        machine.redirect_standard_output(true);
        runner = std::make_unique<platform::cpu::Runner>(machine, bounds);
        if (counters) {
            void* memory = mmap(nullptr, counters, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED) std::abort();
            shared_counters = static_cast<uint8_t*>(memory);
        }
    }
    ~Ready()
    {
        unsigned total = 0;
        std::string classes;
        for (const auto& [signal, count] : engine_faults) {
            total += count;
            classes += (classes.empty() ? "" : ", ") + signal + ": " + std::to_string(count);
        }
        if (total) std::fprintf(stderr, "runner_fuzzer: %u inputs ended by a fault of the CPU library (%s)\n", total, classes.c_str());
        if (shared_counters) munmap(shared_counters, counters);
    }
};

Ready& ready()
{
    static Ready state;
    return state;
}

void run_program(platform::cpu::Runner& runner, const std::filesystem::path& program)
{
    try {
        runner.load(program);
        runner.run();
    } catch (const platform::sim::ProgramEnd&) {
    } catch (const platform::cpu::RunStopped&) {
    }
    if (runner.instructions() > bounds.instructions + 1) std::abort();
}

void write_program(const std::filesystem::path& program, const uint8_t* data, size_t size)
{
    std::ofstream(program, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Ready& state = ready();
    write_program(state.program, data, size);
    using platform::cpu::EngineProcessEnd;
    EngineProcessEnd end = platform::cpu::run_in_engine_process(
        [&state] {
            run_program(*state.runner, state.program);
            if (state.counters) std::memcpy(state.shared_counters, state.coverage.data(), state.counters);
            return 0;
        },
        platform::cpu::ParentSignals::kept);
    if (end.how == EngineProcessEnd::How::exited && end.value == 0) {
        if (state.counters) std::memcpy(state.coverage.data(), state.shared_counters, state.counters);
        return 0;
    }
    if (end.how == EngineProcessEnd::How::engine_fault) {
        std::string signal = platform::cpu::signal_name(end.value);
        if (state.engine_faults[signal]++ == 0)
            std::fprintf(stderr, "runner_fuzzer: first input ended by %s\n", platform::cpu::describe_fault(end).c_str());
        return 0;
    }
    // The kit's own fault: here again, where the sanitizers and the fuzzer see it.
    platform::sim::SimMachine machine(state.directory.path / "disk");
    machine.disk().set_condition(platform::sim::DiskCondition::write_protected);
    machine.redirect_standard_output(true);
    platform::cpu::Runner runner(machine, bounds);
    run_program(runner, state.program);
    std::fprintf(stderr, "runner_fuzzer: the input's process ended (%s, %d) but not again here\n",
                 end.how == EngineProcessEnd::How::exited ? "exit status" : "signal", end.value);
    std::abort();
}
