#pragma once
// A real-mode x86 processor (80386 instructions, 16-bit code) on the Unicorn
// engine, on the simulated machine's megabyte of memory, mapped in place.
// The engine only executes; what an interrupt or a port means is the
// runner's business: every INT instruction and every port access stops here
// and is handed on.
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/cpu/block_counts.h"
#include "platform/sim/guest_memory.h"
#include "platform/sim/run_end.h"

struct uc_struct;
struct uc_context;

namespace platform::cpu {

struct EngineWatch;

enum class Register : uint8_t { ax, bx, cx, dx, si, di, bp, sp, cs, ds, es, ss, ip, flags };

namespace flag {
constexpr uint16_t carry = 0x0001;
constexpr uint16_t zero = 0x0040;
constexpr uint16_t trap = 0x0100;
constexpr uint16_t interrupt = 0x0200;
} // namespace flag

// Hands the processor's port accesses on, a byte at a time.
struct PortBus {
    std::function<uint8_t(uint16_t port)> read;
    std::function<void(uint16_t port, uint8_t value)> write;
};

class RealModeCpu {
public:
    // The memory must outlive the processor.
    RealModeCpu(PortBus ports, sim::GuestMemory& memory);
    ~RealModeCpu();
    RealModeCpu(const RealModeCpu&) = delete;
    RealModeCpu& operator=(const RealModeCpu&) = delete;

    uint16_t get(Register which) const;
    void set(Register which, uint16_t value);
    uint8_t high(Register which) const { return static_cast<uint8_t>(get(which) >> 8); }
    uint8_t low(Register which) const { return static_cast<uint8_t>(get(which)); }
    void push(uint16_t value);
    uint16_t pop();

    // Runs from CS:IP until one of: an INT instruction (its vector, with IP
    // after it), the given number of instructions, a halt, or a fault. What
    // host code wrote into the memory meanwhile is run as it now stands.
    struct Stop {
        // invalid_instruction: CS:IP is at an instruction a 386 faults on
        // (interrupt 6), not yet executed.
        enum class Why : uint8_t { interrupt_instruction, count_reached, halted, invalid_instruction } why;
        uint8_t vector = 0;
    };
    Stop run(uint64_t most_instructions);
    // Inside a port access, the count up to and with the instruction that
    // makes it.
    uint64_t instructions() const { return executed_; }
    // A new engine in place of this one, with the processor's state and
    // nothing translated yet; done by itself when translations grow.
    void renew_engine();
    // Whether this processor took the engine a processor before it left.
    bool on_kept_engine() const { return engine_processors_ > 1; }

private:
    static void enter_block(uc_struct* engine, uint64_t address, uint32_t size, void* self);
    static void interrupt_instruction(uc_struct* engine, uint32_t vector, void* self);
    static uint32_t port_in(uc_struct* engine, uint32_t port, int size, void* self);
    static void port_out(uc_struct* engine, uint32_t port, int size, uint32_t value, void* self);
    static bool rom_write(uc_struct* engine, int type, uint64_t address, int size, int64_t value, void* self);
    void enter_block_slowly(uc_struct* engine, uint32_t start, uint32_t size);
    static constexpr uint64_t segment_bytes = 0x10000;
    bool within_segment(uc_struct* engine, const Block& block);
    bool inside_code_segment(uint64_t start, uint32_t size) const
    {
        return start >= code_segment_base_ && start + size <= code_segment_base_ + segment_bytes;
    }
    void at_stop(uc_struct* engine, Block& block);
    void count_as_translated(uc_struct* engine, Block& block);
    void count(Block& block);
    bool cut_short(uint32_t address, uint32_t size) const;
    uint64_t at_port_instruction();
    void count_to_interrupt(uint8_t vector);
    static bool ends_in_int(const Block& block, uint8_t vector);
    int start(uint32_t address, uint64_t until); // the engine's error
    void set_trap(bool on);
    void forget_written_code();
    void undo_rom_write();
    std::optional<uint16_t> engine_breaker_ahead(uint16_t cs, uint16_t ip) const;
    void check(int error, const char* what) const;
    struct EngineCloser {
        void operator()(uc_struct* engine) const;
    };
    struct StateFreer {
        void operator()(uc_context* state) const;
    };
    using OwnedEngine = std::unique_ptr<uc_struct, EngineCloser>;
    using OwnedState = std::unique_ptr<uc_context, StateFreer>;
    OwnedEngine open_engine();
    using Hooks = std::array<size_t, 5>; // the engine's handles
    Hooks hook_engine(uc_struct* engine);
    OwnedState state_of(uc_struct* engine) const;
    // The runner's fuzzer leaves these out of the coverage it compares from
    // run to run (tests/fuzz/history_dependent.txt): whether an engine is
    // kept or opened depends on the runs before, by design.
    void take_engine();
    void leave_engine() noexcept;
    void renew_engine_if_grown();
    // How much this process may grow by the engine's translations before it
    // is renewed, and how often that is looked at (in blocks taken the slow
    // way: the first run of each, among others).
    static constexpr size_t translation_allowance = size_t{16} << 20;
    static constexpr unsigned blocks_between_checks = 512;
    // How many processors an engine serves, one after another, before it
    // is closed.
    static constexpr unsigned processors_per_engine = 64;
    struct SpareEngine;
    static SpareEngine spare_; // the engine kept for the next processor

    OwnedEngine engine_;
    OwnedState fresh_state_; // the engine's state as it was opened
    Hooks hooks_{};
    unsigned engine_processors_ = 0; // how many processors the engine served, with this one
    PortBus ports_;
    sim::GuestMemory& memory_;
    // A write into the ROM that the engine let through, to undo before the
    // next instruction.
    std::optional<std::pair<uint32_t, uint32_t>> rom_written_; // address, count
    uint64_t stop_before_rom_write_ = 0;
    uint64_t executed_ = 0; // with the whole of the block being run
    uint64_t stop_at_ = 0;
    BlockCounts blocks_;
    Block* current_ = nullptr; // the block being run, while the engine runs
    uint64_t block_base_ = 0;  // the count as it began
    unsigned port_calls_ = 0;  // port accesses made in it so far
    // Single-stepping the last instructions before a stop inside a block.
    bool stepping_ = false;
    EngineWatch* watch_ = nullptr; // where the slice stands, for a supervisor
    uint64_t code_segment_base_ = 0; // CS's, as last read
    bool may_change_cs_ = false; // the block that runs now may end in a far transfer
    std::optional<uint8_t> vector_;
    std::optional<uint64_t> resume_at_;
    uint64_t until_ = UINT64_MAX; // where the engine stops in this start
    // A block whose way on meets an instruction the engine cannot take:
    // started again with the engine told to stop there.
    std::optional<uint64_t> start_again_until_;
    size_t resident_allowed_ = 0;
    unsigned slow_blocks_ = 0;
    std::exception_ptr failure_; // thrown by a port's owner inside the engine, or a hook's stop
};

} // namespace platform::cpu
