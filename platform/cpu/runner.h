#pragma once
// Runs a DOS executable's own bytes on the simulated AT: a real-mode
// processor whose memory is the machine's own megabyte, whose ports are the machine's ports, and whose BIOS and
// DOS services are the machine's services, reached through the vector table
// as on the real thing.
//
// Time: the machine's clock advances by the instructions executed, at
// instructions_per_second, and jumps to the next tick when the program
// idles (INT 28h, INT 2Fh AX=1680h, a keyboard read with nothing there, or
// HLT with interrupts on): the machine's driver decides how long that is.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/cpu/loader.h"
#include "platform/cpu/real_mode_cpu.h"
#include "platform/cpu/rom.h"
#include "platform/sim/sim_machine.h"

namespace platform::cpu {

// A 386 of the kit's time at 25 MHz manages about this many a second.
constexpr uint64_t instructions_per_second = 4'000'000;

struct Limits {
    uint64_t instructions = 0; // 0: no bound
    uint64_t microseconds = 0; // of simulated time; 0: no bound
};

constexpr size_t vector_table_bytes = 1024;
using VectorTable = std::array<uint8_t, vector_table_bytes>;

class Runner {
public:
    Runner(sim::SimMachine& machine, Limits limits);
    ~Runner();

    // Loads the program; its command tail is the machine's.
    void load(const std::filesystem::path& file);
    // Runs until the program ends: sim::ProgramEnd then carries its exit
    // code. Throws RunStopped for whatever the runner does not serve, and
    // lets through what the machine's driver throws.
    [[noreturn]] void run();

    uint64_t instructions() const { return cpu_.instructions(); }
    const LoadedProgram& program() const { return program_; }
    const VectorTable& vectors_at_start() const { return vectors_at_start_; }
    // As the program left them when it asked DOS to end it, before DOS puts
    // back INT 22h to 24h.
    const std::optional<VectorTable>& vectors_at_exit() const { return vectors_at_exit_; }
    // Called between slices of execution: lets a front end notice a signal.
    std::function<void()> between_slices;

private:
    // ports_and_time.cpp
    PortBus port_bus();
    void account_time();
    uint64_t instructions_to_next_tick() const;
    void take_hardware_interrupt();
    void check_limits() const;
    // runner.cpp
    void interrupt(uint8_t vector, uint16_t return_ip);
    void serve(Service service, uint8_t vector);
    [[noreturn]] void unserved(uint8_t vector, const char* what = nullptr);
    void set_caller_flag(uint16_t mask, bool set);
    void return_to_entry_start();
    void return_from_entry();
    // bios_services.cpp
    void video_service();
    void keyboard_service();
    // dos_services.cpp
    void dos_service();
    [[noreturn]] void end_program(uint8_t exit_code);
    void critical_error(DosError error, uint8_t function);
    void critical_return();
    std::string guest_string(uint16_t segment, uint16_t offset, char terminator, size_t most) const;
    void dos_result(DosError error, std::optional<uint16_t> ax = std::nullopt);
    void file_service(uint8_t function);

    struct CriticalCall {
        std::array<uint16_t, 9> registers; // AX BX CX DX SI DI BP DS ES of the DOS call
        uint8_t function;
    };

    sim::SimMachine& machine_;
    sim::GuestMemory& memory_;
    Limits limits_;
    RealModeCpu cpu_;
    Rom rom_;
    LoadedProgram program_{};
    VectorTable vectors_at_start_{};
    std::optional<VectorTable> vectors_at_exit_;
    uint64_t instructions_accounted_ = 0;
    uint64_t time_remainder_ = 0; // instructions short of a whole microsecond
    uint64_t microseconds_at_start_ = 0;
    std::optional<CriticalCall> critical_;
    bool released_time_slice_ = false;
};

} // namespace platform::cpu
