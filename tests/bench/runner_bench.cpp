// What programs cost on the runner, in real time: a loop of register
// instructions, a loop over memory, a round of port accesses, a DOS call
// and CFGWATCH.EXE's all-clear run. Each small program is a .COM file made
// here; where DOSBox is installed the same files run there too, and the
// ratio is printed beside. Each side's start-up (an empty program from
// start to exit) is taken off its figures.
//
//   kit_bench DOS_PROGRAMS_DIR
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/cpu/runner.h"
#include "platform/sim/sim_machine.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A word in little-endian order, for the programs' immediates.
std::vector<uint8_t> word(uint16_t value) { return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> bytes;
    for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

const std::vector<uint8_t> exit_to_dos = {0xB8, 0x00, 0x4C, 0xCD, 0x21}; // mov ax,4C00h; int 21h

struct Work {
    const char* what;
    const char* file;
    std::vector<uint8_t> program;
    double units;     // what one run does, in the unit below
    const char* unit; // per second: "M instructions"; per unit: "ns a round", ...
    bool per_second;
};

// 1,907 x 65,536 rounds of four register instructions: 500 million.
Work register_loop()
{
    return {"register loop (add, xor, dec, jnz)", "REGLOOP.COM",
            joined({{0xBE}, word(1907),                                   // mov si,1907
                    {0xB9, 0x00, 0x00},                                   // outer: mov cx,0
                    {0x01, 0xD8, 0x31, 0xC2, 0x49, 0x75, 0xF9},           // inner: add ax,bx; xor dx,ax; dec cx; jnz inner
                    {0x4E, 0x75, 0xF3}, exit_to_dos}),                    // dec si; jnz outer
            1907.0 * (65536 * 4 + 3) / 1e6, "M instructions/s", true};
}

// 400 rounds of REP MOVSW over 8,000 words and a byte checksum of 16,000:
// 56,007 instructions a round, each move of the REP counted, as the runner
// counts them.
Work memory_loop()
{
    constexpr uint16_t rounds = 400;
    return {"memory loop (rep movsw, byte checksum)", "MEMLOOP.COM",
            joined({{0x8C, 0xC8, 0x05}, word(0x1000), {0x8E, 0xC0},       // mov ax,cs; add ax,1000h; mov es,ax
                    {0xBD}, word(rounds),                                 // mov bp,rounds
                    {0x31, 0xF6, 0x31, 0xFF, 0xB9}, word(8000), {0xF3, 0xA5}, // again: xor si,si; xor di,di; mov cx,8000; rep movsw
                    {0x31, 0xF6, 0xB9}, word(16000),                      // xor si,si; mov cx,16000
                    {0x02, 0x04, 0x46, 0xE2, 0xFB},                       // sum: add al,[si]; inc si; loop sum
                    {0x4D, 0x75, 0xEA}, exit_to_dos}),                    // dec bp; jnz again
            rounds * 56007.0 / 1e6, "M instructions/s", true};
}

// OUT 70h then IN 71h (register A), half a million rounds.
Work port_round()
{
    constexpr uint16_t outer = 10, inner = 50000;
    return {"port round (out 70h, in 71h, loop)", "PORTS.COM",
            joined({{0xBB}, word(outer),                                  // mov bx,outer
                    {0xB9}, word(inner),                                  // again: mov cx,inner
                    {0xB0, 0x0A, 0xE6, 0x70, 0xE4, 0x71, 0xE2, 0xF8},     // round: mov al,0Ah; out 70h,al; in al,71h; loop round
                    {0x4B, 0x75, 0xF0}, exit_to_dos}),                    // dec bx; jnz again
            double(outer) * inner, "ns a round", false};
}

// INT 21h AH=30h (the DOS version, which sets AX, BX and CX), 1 million calls.
Work dos_call()
{
    constexpr uint16_t outer = 20, inner = 50000;
    return {"DOS call (INT 21h AH=30h)", "DOSCALL.COM",
            joined({{0xBD}, word(outer),                                  // mov bp,outer
                    {0xBA}, word(inner),                                  // again: mov dx,inner
                    {0xB4, 0x30, 0xCD, 0x21, 0x4A, 0x75, 0xF9},           // call: mov ah,30h; int 21h; dec dx; jnz call
                    {0x4D, 0x75, 0xF3}, exit_to_dos}),                    // dec bp; jnz again
            double(outer) * inner, "us a call", false};
}

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct QuietDriver final : platform::sim::Driver {
    void idle(platform::sim::SimMachine& machine) override { machine.advance_ticks(1); }
    uint16_t write_standard_output(platform::sim::SimMachine&, std::string_view text) override
    {
        return static_cast<uint16_t>(text.size());
    }
};

// One run on the runner, from the machine's making to the program's end.
double runner_seconds(const fs::path& directory, const fs::path& program, bool all_clear_image = false,
                      uint64_t* instructions = nullptr)
{
    auto started = Clock::now();
    platform::sim::SimMachine machine(directory);
    QuietDriver driver;
    machine.set_driver(&driver);
    if (all_clear_image) {
        std::string image;
        for (int reg = 0; reg < 64; ++reg) image += std::to_string(machine.chip().peek(reg)) + "\r\n";
        write_file(directory / "CONF.SAV", image);
    }
    platform::cpu::Runner runner(machine, platform::cpu::Limits{});
    runner.load(program);
    try {
        runner.run();
    } catch (const platform::sim::ProgramEnd&) {
    }
    if (instructions) *instructions = runner.instructions();
    return seconds_since(started);
}

// One run under DOSBox, headless, from its start to its exit.
std::optional<double> dosbox_seconds(const fs::path& directory, const std::string& file)
{
    fs::path conf = directory / "bench.conf";
    write_file(conf, "[sdl]\noutput=surface\n[cpu]\ncore=dynamic\ncycles=max\n[autoexec]\nmount c \"" + directory.string() +
                         "\" > NUL\nc:\n" + file + " > NUL\nexit\n");
    std::fflush(stdout);
    auto started = Clock::now();
    pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execlp("dosbox", "dosbox", "-conf", conf.c_str(), "-noconsole", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return std::nullopt;
    return seconds_since(started);
}

bool dosbox_installed() { return std::system("command -v dosbox > /dev/null 2>&1") == 0; }

// The figure for a run that took `seconds` beyond the start-up.
double figure(const Work& work, double seconds)
{
    return work.per_second ? work.units / seconds : seconds / work.units * (work.unit[0] == 'n' ? 1e9 : 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kit_bench DOS_PROGRAMS_DIR\n");
        return 2;
    }
    fs::path dos_programs = argv[1];
    std::string pattern = (fs::temp_directory_path() / "kit-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    fs::path directory = pattern;
    std::vector<Work> works = {register_loop(), memory_loop(), port_round(), dos_call()};
    Work empty{"empty program", "EMPTY.COM", exit_to_dos, 1, "ms", false};
    for (const Work& work : {empty, works[0], works[1], works[2], works[3]})
        write_file(directory / work.file, std::string(work.program.begin(), work.program.end()));
    bool dosbox = dosbox_installed();

    // The better of some runs: the machine is shared, and the slowest runs
    // say more about the neighbours than about the runner. DOSBox's runs
    // are long enough to take once.
    auto best_of = [](auto run, int runs = 3) {
        std::optional<double> best;
        for (int round = 0; round < runs; ++round)
            if (std::optional<double> seconds = run(); seconds && (!best || *seconds < *best)) best = seconds;
        return best;
    };
    double runner_start = *best_of([&] { return std::optional(runner_seconds(directory, directory / empty.file)); });
    std::optional<double> dosbox_run = dosbox ? best_of([&] { return dosbox_seconds(directory, empty.file); }) : std::nullopt;
    double dosbox_start = dosbox_run.value_or(-1); // negative: no DOSBox to run

    std::printf("%-40s %18s %18s %8s\n", "work", "runner", dosbox ? "DOSBox 0.74" : "(no DOSBox)", dosbox ? "ratio" : "");
    std::printf("%-40s %15.1f ms %15.1f ms\n", "start to exit of an empty program", runner_start * 1e3,
                std::max(dosbox_start, 0.0) * 1e3);
    for (const Work& work : works) {
        uint64_t instructions = 0;
        double on_runner = figure(work, *best_of([&] {
            return std::optional(runner_seconds(directory, directory / work.file, false, &instructions) - runner_start);
        }));
        // A program whose count is not the one its figure assumes is wrong.
        // (The timer's interrupt adds its few instructions 18.2 times a simulated second.)
        if (work.per_second && std::abs(static_cast<double>(instructions) / 1e6 - work.units) > work.units * 1e-3)
            std::printf("%s: ran %llu instructions, not %.0f\n", work.file, static_cast<unsigned long long>(instructions),
                        work.units * 1e6);
        std::printf("%-40s %10.1f %-7s", work.what, on_runner, work.per_second ? "M/s" : work.unit);
        if (dosbox_start >= 0) {
            std::optional<double> seconds = best_of([&] { return dosbox_seconds(directory, work.file); }, 1);
            if (seconds) {
                double on_dosbox = figure(work, *seconds - dosbox_start);
                double ratio = work.per_second ? on_runner / on_dosbox : on_dosbox / on_runner;
                std::printf(" %10.1f %-7s %7.2fx", on_dosbox, work.per_second ? "M/s" : work.unit, ratio);
            }
        }
        std::printf("\n");
    }
    fs::path cfgwatch = dos_programs / "CFGWATCH.EXE";
    if (fs::exists(cfgwatch)) {
        double seconds = *best_of([&] { return std::optional(runner_seconds(directory, cfgwatch, true)); });
        std::printf("%-40s %15.1f ms   (on the runner alone: DOSBox's CMOS cannot be staged for it)\n",
                    "CFGWATCH.EXE all-clear, start to exit", seconds * 1e3);
    } else {
        std::printf("CFGWATCH.EXE: not in %s (script/build-dos)\n", dos_programs.c_str());
    }
    std::error_code error;
    fs::remove_all(directory, error);
    return 0;
}
