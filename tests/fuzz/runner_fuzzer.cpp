// Arbitrary bytes as a DOS program (a flat image, or an MZ executable when
// they start so; the seeds hold the kit's own executables), run by the
// processor runner on the simulated AT for a bounded number of instructions
// and of simulated time. Whatever the program does, the run must end in one
// of the runner's own ways, and no host memory outside the simulated
// megabyte may be touched (the sanitizers tell). The disk is an empty
// directory, write-protected, so that no input changes what the next finds.
//
// Each input runs as atsim runs a program: on a machine and a runner of its
// own, in a process apart from the fuzzer's. That process (the worker) is
// forked once and runs input after input, each on a new machine and runner,
// so that none sees what ran before it (the processor's engine and the
// megabyte are kept for the next, as they were made: see RealModeCpu); it
// is forked again only when it died or grew. A fault inside the CPU library kills the worker, which ends
// that input as the supervisor ends a run, counted by its signal; a fault of
// the kit's own code is run again in this process, where the sanitizers and
// the fuzzer report it with its reproducer. The worker's coverage comes back
// through shared memory.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <link.h>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/cpu/engine_process.h"
#include "platform/cpu/resident_memory.h"
#include "platform/cpu/runner.h"

// libFuzzer's own flag, which its memcmp hook reads: set while it runs an
// input here. The worker runs no input of libFuzzer's and whatever the hook
// records there is lost, while the engine's translator calls memcmp by the
// thousand, so the worker clears it. Weak: without it, nothing changes.
namespace fuzzer {
extern bool RunningUserCallback __attribute__((weak));
}

// The undefined-behaviour sanitizer's cache of the dynamic types it has
// checked, which the code it instruments reads at every virtual call: a
// miss takes a branch of its own, so each run starts with it empty.
extern "C" uintptr_t __ubsan_vptr_type_cache[128] __attribute__((weak));

namespace {

// One of the sections the compiler fills for the fuzzer in this program:
// its coverage counters, or their places in the code. Found in the
// program's own file: naming a section's bounds in code would keep the
// fuzzer from registering it.
std::span<uint8_t> own_section(std::string_view wanted)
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
    for (size_t index = 0; index < header.e_shnum; ++index) {
        Elf64_Shdr entry = section(index);
        char name[32] = {};
        if (read_at(names.sh_offset + entry.sh_name, name, sizeof name - 1) && wanted == name)
            return {reinterpret_cast<uint8_t*>(bias + entry.sh_addr), entry.sh_size};
    }
    return {};
}

struct CounterPlace {
    uintptr_t pc, flags;
};

// Where the code a counter counts is: function, file and line.
std::string counter_place(size_t index)
{
    std::span<uint8_t> table = own_section("__sancov_pcs");
    if ((index + 1) * sizeof(CounterPlace) > table.size()) return "?";
    CounterPlace entry{};
    std::memcpy(&entry, table.data() + index * sizeof entry, sizeof entry);
    char place[512] = {};
    __sanitizer_symbolize_pc(reinterpret_cast<void*>(entry.pc), "%p %f %s:%l", place, sizeof place);
    return place;
}

// Which counters count the kit's own code, for the check that a run does
// not depend on the ones before it. The library code inlined from the
// system's headers takes branches by where its objects lie in memory (a
// string assigned from one that may overlap it), which a worker that ran
// other inputs first has elsewhere.
std::vector<bool> own_code_counters(size_t counters)
{
    std::span<uint8_t> table = own_section("__sancov_pcs");
    std::vector<bool> own(counters, false);
    size_t entries = std::min(counters, table.size() / sizeof(CounterPlace));
    for (size_t index = 0; index < entries; ++index) {
        CounterPlace entry{};
        std::memcpy(&entry, table.data() + index * sizeof entry, sizeof entry);
        char file[512] = {};
        __sanitizer_symbolize_pc(reinterpret_cast<void*>(entry.pc), "%s", file, sizeof file);
        own[index] = std::strncmp(file, "/usr/", 5) != 0;
    }
    return own;
}

// Short: the engine translates nearly every instruction of an input afresh
// (a few microseconds each, most of an input's time), and 1,000 cover as
// much of the runner as 5,000 did, at more than twice the inputs a second.
// The kit's own programs, among the seeds, are cut short of their end.
constexpr platform::cpu::Limits bounds{1'000, 250'000};

struct WorkDirectory {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("runner_fuzzer." + std::to_string(::getpid()));
    WorkDirectory() { std::filesystem::create_directories(path / "disk"); }
    ~WorkDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// One run, as atsim makes it: a new machine and runner. What it ended with,
// in words, for the worker's check that a run does not depend on the ones
// before it.
std::string run_program(const std::filesystem::path& disk, const std::filesystem::path& program)
{
    platform::sim::SimMachine machine(disk);
    machine.disk().set_condition(platform::sim::DiskCondition::write_protected);
    machine.redirect_standard_output(true);
    platform::cpu::Runner runner(machine, bounds);
    // Made, not assigned: an assignment takes a branch by where the two
    // strings lie in memory, which is not the same from one run to the next.
    std::string end = [&]() -> std::string {
        try {
            runner.load(program);
            runner.run();
        } catch (const platform::sim::ProgramEnd& ended) {
            return "exit " + std::to_string(ended.exit_code);
        } catch (const platform::cpu::RunStopped& stopped) {
            return stopped.what();
        }
    }();
    if (runner.instructions() > bounds.instructions + 1) std::abort();
    return end + " after " + std::to_string(runner.instructions()) + " instructions";
}

// Memory the fuzzer and its worker share, unmapped when the fuzzer ends.
template <typename T>
T* shared_memory(size_t count)
{
    void* memory = mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) std::abort();
    return static_cast<T*>(memory);
}

// What the worker answers for each input.
enum class Answer : uint8_t { ran, ran_and_leaving };

class Worker {
public:
    Worker(const WorkDirectory& directory, std::span<uint8_t> coverage)
        : disk_(directory.path / "disk"), program_(directory.path / "FUZZ.EXE"), coverage_(coverage),
          shared_counters_(coverage.empty() ? nullptr : shared_memory<uint8_t>(coverage.size())),
          watch_(new (shared_memory<platform::cpu::EngineWatch>(1)) platform::cpu::EngineWatch())
    {
    }
    ~Worker()
    {
        stop();
        if (shared_counters_) munmap(shared_counters_, coverage_.size());
        munmap(watch_, sizeof *watch_);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    const std::filesystem::path& program() const { return program_; }
    const std::filesystem::path& disk() const { return disk_; }

    // Runs the program file in the worker: nothing when it ran, else how
    // the worker ended.
    std::optional<platform::cpu::EngineProcessEnd> run()
    {
        if (pid_ <= 0) start();
        Answer answer{};
        char go = 0;
        if (send(socket_, &go, 1, MSG_NOSIGNAL) != 1 || !receive(&answer)) return ended();
        if (shared_counters_) std::memcpy(coverage_.data(), shared_counters_, coverage_.size());
        if (answer == Answer::ran_and_leaving) (void)ended();
        return std::nullopt;
    }

private:
    // Every so often an input runs twice, after another, and must end the
    // same way with the same coverage; and the worker makes way for a new
    // one once it has grown by this much. It settles well below: the
    // address sanitizer keeps the freed memory script/fuzz allows it
    // (16 MB) to catch late uses, and the engine leaks a little at every
    // close.
    static constexpr unsigned check_every = 64;
    static constexpr size_t growth_allowed = size_t{1024} << 20;

    void start()
    {
        if (own_code_.size() != coverage_.size()) own_code_ = own_code_counters(coverage_.size());
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
        std::fflush(nullptr); // nothing buffered is written twice
        pid_ = fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            close(ends[0]);
            serve(ends[1]);
        }
        close(ends[1]);
        socket_ = ends[0];
    }

    [[noreturn]] void serve(int socket)
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (&fuzzer::RunningUserCallback) fuzzer::RunningUserCallback = false;
        // A sanitizer's report here ends the worker without the fuzzer's
        // record of its input, which is the one this process had when it
        // forked; the fuzzer makes the true one when it runs the input again.
        __sanitizer_set_death_callback(nullptr);
        platform::cpu::become_engine_process(watch_);
        size_t resident_at_start = platform::cpu::resident_bytes();
        for (unsigned served = 1;; ++served) {
            char go = 0;
            if (!receive(&go, socket)) _exit(0); // the fuzzer is done
            std::string end = run_counted();
            if (served % check_every == 0) check_repeatable(end);
            bool leaving = served % check_every == 0 && platform::cpu::resident_bytes() > resident_at_start + growth_allowed;
            Answer answer = leaving ? Answer::ran_and_leaving : Answer::ran;
            if (send(socket, &answer, 1, MSG_NOSIGNAL) != 1 || leaving) _exit(0);
        }
    }

    // One copy of its code for every caller, so that two runs of an input
    // count the same counters.
    [[gnu::noinline]] std::string run_counted()
    {
        if (__ubsan_vptr_type_cache) std::memset(__ubsan_vptr_type_cache, 0, sizeof __ubsan_vptr_type_cache);
        std::memset(coverage_.data(), 0, coverage_.size());
        std::string end = run_program(disk_, program_);
        if (shared_counters_) std::memcpy(shared_counters_, coverage_.data(), coverage_.size());
        return end;
    }

    void check_repeatable(const std::string& end)
    {
        std::vector<uint8_t> first(shared_counters_, shared_counters_ + (shared_counters_ ? coverage_.size() : 0));
        std::string again = run_counted();
        size_t differ = 0;
        std::string where;
        for (size_t index = 0; index < first.size(); ++index) {
            if (!own_code_[index] || first[index] == shared_counters_[index]) continue;
            if (++differ <= 3) where += "\n  in " + counter_place(index);
        }
        if (again == end && differ == 0) return;
        std::fprintf(stderr, "runner_fuzzer: the same input ran differently after another: \"%s\", then \"%s\", %zu counters apart%s\n",
                     end.c_str(), again.c_str(), differ, where.c_str());
        std::abort();
    }

    template <typename T>
    bool receive(T* into, int socket = -1)
    {
        for (;;) {
            ssize_t got = recv(socket < 0 ? socket_ : socket, into, sizeof *into, 0);
            if (got == static_cast<ssize_t>(sizeof *into)) return true;
            if (got < 0 && errno == EINTR) continue;
            return false;
        }
    }

    // The worker is gone, or going: how it ended.
    platform::cpu::EngineProcessEnd ended()
    {
        close(socket_);
        socket_ = -1;
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
        return platform::cpu::engine_process_end(status, *watch_);
    }

    void stop()
    {
        if (pid_ > 0) (void)ended(); // its socket closed, it leaves
    }

    std::filesystem::path disk_, program_;
    std::span<uint8_t> coverage_;
    uint8_t* shared_counters_;
    std::vector<bool> own_code_; // found once, before the first worker
    platform::cpu::EngineWatch* watch_;
    pid_t pid_ = 0;
    int socket_ = -1;
};

struct Ready {
    WorkDirectory directory;
    Worker worker{directory, own_section("__sancov_cntrs")};
    std::map<std::string, unsigned> engine_faults; // by signal

    ~Ready()
    {
        unsigned total = 0;
        std::string classes;
        for (const auto& [signal, count] : engine_faults) {
            total += count;
            classes += (classes.empty() ? "" : ", ") + signal + ": " + std::to_string(count);
        }
        if (total) std::fprintf(stderr, "runner_fuzzer: %u inputs ended by a fault of the CPU library (%s)\n", total, classes.c_str());
    }
};

Ready& ready()
{
    static Ready state;
    return state;
}

void write_program(const std::filesystem::path& program, const uint8_t* data, size_t size)
{
    std::ofstream(program, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Ready& state = ready();
    write_program(state.worker.program(), data, size);
    using platform::cpu::EngineProcessEnd;
    std::optional<EngineProcessEnd> end = state.worker.run();
    if (!end) return 0;
    if (end->how == EngineProcessEnd::How::engine_fault) {
        std::string signal = platform::cpu::signal_name(end->value);
        if (state.engine_faults[signal]++ == 0)
            std::fprintf(stderr, "runner_fuzzer: first input ended by %s\n", platform::cpu::describe_fault(*end).c_str());
        return 0;
    }
    // The kit's own fault: here again, where the sanitizers and the fuzzer see it.
    (void)run_program(state.worker.disk(), state.worker.program());
    std::fprintf(stderr, "runner_fuzzer: the input's process ended (%s, %d) but not again here\n",
                 end->how == EngineProcessEnd::How::exited ? "exit status" : "signal", end->value);
    std::abort();
}
