#include "platform/cpu/real_mode_cpu.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <unicorn/unicorn.h>

#include "platform/cpu/engine_watch.h"
#include "platform/cpu/instruction_length.h"
#include "platform/cpu/opcodes.h"
#include "platform/cpu/resident_memory.h"
#include "platform/service_numbers.h"

namespace platform::cpu {

namespace {

int engine_register(Register which)
{
    switch (which) {
    case Register::ax: return UC_X86_REG_AX;
    case Register::bx: return UC_X86_REG_BX;
    case Register::cx: return UC_X86_REG_CX;
    case Register::dx: return UC_X86_REG_DX;
    case Register::si: return UC_X86_REG_SI;
    case Register::di: return UC_X86_REG_DI;
    case Register::bp: return UC_X86_REG_BP;
    case Register::sp: return UC_X86_REG_SP;
    case Register::cs: return UC_X86_REG_CS;
    case Register::ds: return UC_X86_REG_DS;
    case Register::es: return UC_X86_REG_ES;
    case Register::ss: return UC_X86_REG_SS;
    case Register::ip: return UC_X86_REG_IP;
    case Register::flags: return UC_X86_REG_FLAGS;
    }
    return UC_X86_REG_INVALID;
}

// Real mode reaches 64 KiB - 16 bytes past the megabyte (FFFF:FFFFh); with
// the A20 gate off, as an AT starts DOS, that is the bottom of memory again.
constexpr uint32_t wrap = 0x10000;

RunStopped code_past_segment(uint16_t cs, uint64_t offset)
{
    char line[128];
    std::snprintf(line, sizeof line, "processor: the code at %04X:%04llX runs past offset FFFFh of its segment, where a 386 faults",
                  cs, static_cast<unsigned long long>(offset));
    return RunStopped(line);
}

// The runner's own code runs inside an engine hook: a fault there is the
// runner's, not the engine's.
struct OutsideEngine {
    OutsideEngine() { engine_watch().inside = 0; }
    ~OutsideEngine() { engine_watch().inside = 1; }
    OutsideEngine(const OutsideEngine&) = delete;
    OutsideEngine& operator=(const OutsideEngine&) = delete;
};


// What stopped the engine, in the kit's words.
const char* fault_class(uc_err error)
{
    switch (error) {
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_FETCH_UNMAPPED: return "an access past the end of the address space";
    case UC_ERR_READ_PROT:
    case UC_ERR_WRITE_PROT:
    case UC_ERR_FETCH_PROT: return "an access the memory does not allow";
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED:
    case UC_ERR_FETCH_UNALIGNED: return "an unaligned access";
    case UC_ERR_EXCEPTION: return "a processor exception it cannot take";
    default: return "an instruction the processor cannot run";
    }
}

} // namespace

// An engine whose processor ended, kept for the next processor on the same
// memory (a machine's megabyte is kept for the next machine likewise):
// opening one costs as much as a short program takes to run, and the
// fuzzer and the tests run program after program. It is kept as it was
// opened, as far as a processor can tell: its state as fresh, nothing
// translated, no hook. Processors are made and ended on one thread.
struct RealModeCpu::SpareEngine {
    OwnedEngine engine;
    OwnedState fresh;
    const uint8_t* memory = nullptr;
    unsigned processors = 0; // how many it served
};

RealModeCpu::SpareEngine RealModeCpu::spare_;

void RealModeCpu::EngineCloser::operator()(uc_struct* engine) const { uc_close(engine); }

void RealModeCpu::StateFreer::operator()(uc_context* state) const { uc_context_free(state); }

RealModeCpu::RealModeCpu(PortBus ports, sim::GuestMemory& memory)
    : ports_(std::move(ports)), memory_(memory), blocks_(memory.processor_view())
{
    take_engine();
    resident_allowed_ = resident_bytes() + translation_allowance;
}

RealModeCpu::~RealModeCpu() { leave_engine(); }

void RealModeCpu::take_engine()
{
    if (spare_.engine && spare_.memory == memory_.processor_view()) {
        engine_ = std::move(spare_.engine);
        fresh_state_ = std::move(spare_.fresh);
        engine_processors_ = spare_.processors + 1;
    } else {
        engine_ = open_engine();
        fresh_state_ = state_of(engine_.get());
        engine_processors_ = 1;
    }
    hooks_ = hook_engine(engine_.get());
}

// What a processor leaves in its engine is taken out before the engine is
// kept: its hooks, its state (back to the engine's fresh one) and all it
// translated. The translations' buffer is given back only when the engine
// is closed, so an engine serves a bounded number of processors, and none
// after one whose program made the process grow by its allowance.
void RealModeCpu::leave_engine() noexcept
{
    if (!engine_) return;
    bool keep = engine_processors_ < processors_per_engine && resident_bytes() <= resident_allowed_;
    for (uc_hook hook : hooks_) keep = keep && uc_hook_del(engine_.get(), hook) == UC_ERR_OK;
    keep = keep && uc_context_restore(engine_.get(), fresh_state_.get()) == UC_ERR_OK &&
           uc_ctl_remove_cache(engine_.get(), 0, uint64_t{sim::GuestMemory::size} + wrap) == UC_ERR_OK;
    if (!keep) return; // closed with the processor
    spare_ = SpareEngine{std::move(engine_), std::move(fresh_state_), memory_.processor_view(), engine_processors_};
}

RealModeCpu::OwnedEngine RealModeCpu::open_engine()
{
    uc_struct* opened = nullptr;
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &opened), "starting the processor");
    OwnedEngine engine(opened);
    auto map = [this, &engine](uint32_t start, uint32_t size, uint32_t protection, uint8_t* host) {
        check(uc_mem_map_ptr(engine.get(), start, size, protection, host), "mapping memory");
    };
    // The machine's megabyte in place, so that the program and every host
    // service see the same bytes; the ROM readable only; the bottom 64 KiB
    // once more past the megabyte.
    uint8_t* host = memory_.processor_view();
    map(0, sim::GuestMemory::rom_start, UC_PROT_ALL, host);
    map(sim::GuestMemory::rom_start, sim::GuestMemory::rom_size, UC_PROT_READ | UC_PROT_EXEC, host + sim::GuestMemory::rom_start);
    map(sim::GuestMemory::size, wrap, UC_PROT_ALL, host);
    return engine;
}

// The processor's whole state: registers, flags, the segments' hidden
// parts, the coprocessor.
RealModeCpu::OwnedState RealModeCpu::state_of(uc_struct* engine) const
{
    uc_context* allocated = nullptr;
    check(uc_context_alloc(engine, &allocated), "keeping the processor's state");
    OwnedState state(allocated);
    check(uc_context_save(engine, state.get()), "keeping the processor's state");
    return state;
}

RealModeCpu::Hooks RealModeCpu::hook_engine(uc_struct* engine)
{
    Hooks hooks{};
    size_t added = 0;
    auto add = [&](int type, void* callback, const char* what, int instruction = 0) {
        uc_err error = instruction ? uc_hook_add(engine, &hooks[added], type, callback, this, 1, 0, instruction)
                                   : uc_hook_add(engine, &hooks[added], type, callback, this, 1, 0);
        if (error != UC_ERR_OK) {
            for (size_t index = 0; index < added; ++index) uc_hook_del(engine, hooks[index]);
            check(error, what);
        }
        ++added;
    };
    add(UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void*>(&rom_write), "dropping writes into the ROM");
    // Time runs by the instruction, counted a block at a time: a hook on
    // every instruction would cost the engine most of its speed. The same
    // hook keeps the code inside its segment.
    add(UC_HOOK_BLOCK, reinterpret_cast<void*>(&enter_block), "counting instructions");
    add(UC_HOOK_INTR, reinterpret_cast<void*>(&interrupt_instruction), "taking interrupts");
    add(UC_HOOK_INSN, reinterpret_cast<void*>(&port_in), "taking port reads", UC_X86_INS_IN);
    add(UC_HOOK_INSN, reinterpret_cast<void*>(&port_out), "taking port writes", UC_X86_INS_OUT);
    return hooks;
}

// The engine keeps every block it translates in a buffer of up to a
// gigabyte, which it gives back only when it is closed: code that keeps
// rewriting itself grows it by tens of megabytes a second. So when this
// process has grown by the allowance, the engine is closed and a new one
// opened with the processor's whole state (registers, flags, the segments'
// hidden parts, the coprocessor), which translates afresh what runs next.
void RealModeCpu::renew_engine()
{
    OwnedState state = state_of(engine_.get());
    OwnedEngine fresh = open_engine();
    OwnedState fresh_state = state_of(fresh.get());
    Hooks hooks = hook_engine(fresh.get());
    check(uc_context_restore(fresh.get(), state.get()), "handing the processor's state on");
    engine_ = std::move(fresh);
    fresh_state_ = std::move(fresh_state);
    hooks_ = hooks;
    engine_processors_ = 1;
    // What the old engine translated is gone with it.
    (void)memory_.take_written();
}

void RealModeCpu::renew_engine_if_grown()
{
    if (slow_blocks_ < blocks_between_checks) return;
    slow_blocks_ = 0;
    if (resident_bytes() <= resident_allowed_) return;
    renew_engine();
    // Whatever else the process holds now stays; the allowance is for
    // translations from here on.
    resident_allowed_ = std::max(resident_allowed_, resident_bytes() + translation_allowance / 2);
}

void RealModeCpu::check(int error, const char* what) const
{
    if (error != UC_ERR_OK) throw RunStopped(std::string("processor: ") + what + ": " + uc_strerror(static_cast<uc_err>(error)));
}

// Host code writes the memory in place, unseen by the engine: what it
// translated from those bytes is dropped, under each address they have.
void RealModeCpu::forget_written_code()
{
    sim::GuestMemory::Written written = memory_.take_written();
    for (size_t index = 0; index < written.count; ++index) {
        auto [start, end] = written.spans[index];
        check(uc_ctl_remove_cache(engine_.get(), start, end), "forgetting translated code");
        if (start < wrap)
            check(uc_ctl_remove_cache(engine_.get(), uint64_t{sim::GuestMemory::size} + start, uint64_t{sim::GuestMemory::size} + std::min(end, wrap)),
                  "forgetting translated code");
    }
}

uint16_t RealModeCpu::get(Register which) const
{
    uint32_t value = 0;
    check(uc_reg_read(engine_.get(), engine_register(which), &value), "reading a register");
    return static_cast<uint16_t>(value);
}

void RealModeCpu::set(Register which, uint16_t value)
{
    uint32_t wide = value;
    check(uc_reg_write(engine_.get(), engine_register(which), &wide), "writing a register");
}

void RealModeCpu::push(uint16_t value)
{
    auto sp = static_cast<uint16_t>(get(Register::sp) - 2);
    set(Register::sp, sp);
    memory_.put_word(get(Register::ss), sp, value);
}

uint16_t RealModeCpu::pop()
{
    uint16_t sp = get(Register::sp);
    uint16_t value = memory_.word(get(Register::ss), sp);
    set(Register::sp, static_cast<uint16_t>(sp + 2));
    return value;
}

// The engine calls this before each block it runs. The whole block is
// counted as it begins; whatever happens inside it (a port access, an
// interrupt) takes the count back to its own instruction. A block that
// would run past the stop is left unexecuted, to be stepped through.
void RealModeCpu::enter_block(uc_struct* engine, uint64_t address, uint32_t size, void* self)
{
    auto* cpu = static_cast<RealModeCpu*>(self);
    auto start = static_cast<uint32_t>(address);
    Block* block = cpu->blocks_.recent(start, size);
    if (block && !cpu->may_change_cs_ && cpu->inside_code_segment(start, size) && !(cpu->current_ && cpu->cut_short(start, size)) &&
        cpu->executed_ + block->count <= cpu->stop_at_ && block->breaker_ahead == Block::none_ahead) {
        cpu->may_change_cs_ = block->may_end_in_far_transfer;
        cpu->count(*block);
        return;
    }
    cpu->enter_block_slowly(engine, start, size);
}

// Out of the usual path, so that it saves no registers.
[[gnu::noinline]] void RealModeCpu::enter_block_slowly(uc_struct* engine, uint32_t start, uint32_t size)
{
    OutsideEngine outside;
    ++slow_blocks_;
    uint64_t count_if_cut =
        current_ && cut_short(start, size) ? block_base_ + current_->index_at(start - current_->start) : UINT64_MAX;
    Block& block = blocks_.find(start, size);
    if (!block.decoded) count_as_translated(engine, block);
    if (block.breaker_ahead != Block::none_ahead && block.breaker_ahead != until_) {
        // Before the engine goes on past this block and translates what it
        // cannot take: the block again, with the engine told to stop there.
        // One it translated into this block goes with the block's
        // translation, made again short of it.
        if (block.breaker_ahead - start < size) (void)uc_ctl_remove_cache(engine, block.breaker_ahead, uint64_t{block.breaker_ahead} + 1);
        current_ = nullptr;
        resume_at_ = start;
        start_again_until_ = block.breaker_ahead;
        uc_emu_stop(engine);
        return;
    }
    if (!within_segment(engine, block)) {
        current_ = nullptr;
        uc_emu_stop(engine);
        return;
    }
    if (count_if_cut != UINT64_MAX && block.count == 1) executed_ = count_if_cut;
    if (executed_ + block.count <= stop_at_) {
        count(block);
        return;
    }
    at_stop(engine, block);
}

// The engine runs on past offset FFFFh, where a 386 raises exception 13: a
// block that reaches there ends the run before it starts. A transfer there
// starts a block, and running on into it is within the block's length.
// Reading CS costs more than most blocks take to run, so it is read only
// after a block that may have changed it, or for a block outside the
// segment it had when last read. A block's bytes are looked at before it
// runs, as the engine translated them: what it writes cannot hide it.
bool RealModeCpu::within_segment(uc_struct* engine, const Block& block)
{
    bool after_far_transfer = std::exchange(may_change_cs_, block.may_end_in_far_transfer);
    if (!after_far_transfer && inside_code_segment(block.start, block.size)) return true;
    uint32_t cs = 0;
    uc_reg_read(engine, UC_X86_REG_CS, &cs);
    code_segment_base_ = uint64_t{cs & 0xFFFF} * 16;
    uint64_t offset = block.start - code_segment_base_;
    if (offset + block.size <= segment_bytes) return true;
    failure_ = std::make_exception_ptr(code_past_segment(static_cast<uint16_t>(cs), offset));
    return false;
}

// A block is counted as it begins: the last instruction it reports is its last.
void RealModeCpu::count(Block& block)
{
    watch_->last_linear = block.start + block.last;
    block_base_ = executed_;
    executed_ += block.count;
    current_ = &block;
    port_calls_ = 0;
}

// The engine abandons a block whose own code it sees written, without a
// word, and runs the write again as a block of one instruction: a block
// that begins inside the one before (at its start too) and ends short of
// it. Begun by a jump, the same code would run on to that block's end.
bool RealModeCpu::cut_short(uint32_t address, uint32_t size) const
{
    uint32_t into = address - current_->start;
    return into < current_->size && into + size < current_->size;
}

// Lengths that do not add up are the decoder's gap, not the program's: the
// engine's own count stands, without the positions. Never none: a block
// counted as no instructions would let a loop run for ever in no time, past
// every bound of the run.
void RealModeCpu::count_as_translated(uc_struct* engine, Block& block)
{
    uc_tb translated{};
    if (uc_ctl_request_cache(engine, block.start, &translated) == UC_ERR_OK && translated.size == block.size) {
        block.count = translated.icount;
        block.decoded = true;
    }
    if (block.count == 0) block.count = 1;
}

void RealModeCpu::at_stop(uc_struct* engine, Block& block)
{
    undo_rom_write(); // what brought the stop forward, if anything
    if (executed_ + block.count <= stop_at_) {
        count(block);
        return;
    }
    current_ = nullptr;
    resume_at_ = block.start;
    uc_emu_stop(engine);
}

// Inside a block, the n-th port access is that of its n-th instruction that
// reaches a port (a repeated one repeats as a block of its own).
uint64_t RealModeCpu::at_port_instruction()
{
    if (!current_ || !current_->count) return executed_;
    unsigned nth = port_calls_++;
    uint16_t index = nth < current_->ports.size() ? current_->ports[nth] : static_cast<uint16_t>(current_->count - 1);
    return block_base_ + index + 1;
}

// An INT n that ends the block is the block's last instruction: all of it
// ran, and reading IP (slower than the rest of a DOS call) is not needed.
bool RealModeCpu::ends_in_int(const Block& block, uint8_t vector)
{
    const std::vector<uint8_t>& bytes = block.bytes;
    if (block.last + 1u == bytes.size()) return bytes[block.last] == opcode::int3 && vector == vector::breakpoint;
    return block.last + 2u == bytes.size() && bytes[block.last] == opcode::int_n && bytes[block.last + 1] == vector;
}

// The engine leaves IP at a faulting instruction (counted, as it was begun)
// and past a trapping one (INT n, INTO, a single-step).
void RealModeCpu::count_to_interrupt(uint8_t vector)
{
    if (!current_ || ends_in_int(*current_, vector)) return;
    uint32_t ip = uint32_t{get(Register::cs)} * 16 + get(Register::ip);
    uint32_t offset = ip - current_->start;
    if (offset >= current_->size) return; // past the block's end: all of it ran
    uint16_t index = current_->index_at(offset);
    if (index == current_->count) return;
    bool trap = vector == vector::single_step || vector == vector::breakpoint || vector == vector::overflow;
    executed_ = block_base_ + index + (trap ? 0 : 1);
}

// The engine reports an INT instruction instead of taking it through the
// vector table; IP already points past it.
void RealModeCpu::interrupt_instruction(uc_struct* engine, uint32_t vector, void* self)
{
    auto* cpu = static_cast<RealModeCpu*>(self);
    OutsideEngine outside;
    if (cpu->stepping_ && vector == vector::single_step) {
        // The step's own trap. A PUSHF stepped through keeps the program's
        // FLAGS, without the trap flag that the stepping set.
        if (cpu->current_ && cpu->current_->pushes_flags) {
            uint16_t ss = cpu->get(Register::ss), sp = cpu->get(Register::sp);
            cpu->memory_.put_word(ss, sp, static_cast<uint16_t>(cpu->memory_.word(ss, sp) & ~flag::trap));
        }
        return;
    }
    cpu->count_to_interrupt(static_cast<uint8_t>(vector));
    cpu->current_ = nullptr;
    cpu->vector_ = static_cast<uint8_t>(vector);
    uc_emu_stop(engine);
}

// A write into the read-only ROM: as on the AT it changes nothing, and the
// program goes on. The engine lets the write through to the shared bytes
// once this answers that it was handled; the ROM's own bytes go back over it
// before the next instruction (or when the run stops). The instruction
// count's stop is brought forward to get there, so that the count's usual
// path has nothing more to test.
bool RealModeCpu::rom_write(uc_struct*, int, uint64_t address, int size, int64_t, void* self)
{
    auto* cpu = static_cast<RealModeCpu*>(self);
    OutsideEngine outside;
    auto start = static_cast<uint32_t>(address);
    auto end = start + static_cast<uint32_t>(size);
    if (cpu->rom_written_) {
        start = std::min(start, cpu->rom_written_->first);
        end = std::max(end, cpu->rom_written_->first + cpu->rom_written_->second);
    } else {
        cpu->stop_before_rom_write_ = std::exchange(cpu->stop_at_, 0);
    }
    cpu->rom_written_ = std::pair{start, end - start};
    return true;
}

void RealModeCpu::undo_rom_write()
{
    if (!rom_written_) return;
    memory_.restore_rom(rom_written_->first, rom_written_->second);
    rom_written_.reset();
    stop_at_ = stop_before_rom_write_;
}

namespace {

// The count as the port's owner sees it, and back to the whole block after.
class CountAt {
public:
    CountAt(uint64_t& count, uint64_t at) : count_(count), whole_(count) { count_ = at; }
    ~CountAt() { count_ = whole_; }
    CountAt(const CountAt&) = delete;
    CountAt& operator=(const CountAt&) = delete;

private:
    uint64_t& count_;
    uint64_t whole_;
};

} // namespace

uint32_t RealModeCpu::port_in(uc_struct* engine, uint32_t port, int size, void* self)
{
    auto* cpu = static_cast<RealModeCpu*>(self);
    OutsideEngine outside;
    CountAt at(cpu->executed_, cpu->at_port_instruction());
    uint32_t value = 0;
    try {
        for (int index = 0; index < size; ++index)
            value |= uint32_t{cpu->ports_.read(static_cast<uint16_t>(port + index))} << (8 * index);
    } catch (...) {
        cpu->failure_ = std::current_exception();
        uc_emu_stop(engine);
    }
    return value;
}

void RealModeCpu::port_out(uc_struct* engine, uint32_t port, int size, uint32_t value, void* self)
{
    auto* cpu = static_cast<RealModeCpu*>(self);
    OutsideEngine outside;
    CountAt at(cpu->executed_, cpu->at_port_instruction());
    try {
        for (int index = 0; index < size; ++index)
            cpu->ports_.write(static_cast<uint16_t>(port + index), static_cast<uint8_t>(value >> (8 * index)));
    } catch (...) {
        cpu->failure_ = std::current_exception();
        uc_emu_stop(engine);
    }
}

// The engine's translator aborts the whole process on a few encodings (see
// decode_instruction) before any hook is called, so the code a slice starts
// with is walked first, up to its first jump: the engine is told to stop
// before such an instruction, which the runner then answers as the 386 does.
std::optional<uint16_t> RealModeCpu::engine_breaker_ahead(uint16_t cs, uint16_t ip) const
{
    uint32_t base = uint32_t{cs} * 16;
    uint32_t at = blocks_.breaker_from(base + ip, static_cast<uint32_t>(base + segment_bytes));
    if (at == Block::none_ahead) return std::nullopt;
    return static_cast<uint16_t>(at - base);
}

int RealModeCpu::start(uint32_t address, uint64_t until)
{
    current_ = nullptr;
    resume_at_.reset();
    watch_->inside = 1;
    until_ = until;
    uc_err error = uc_emu_start(engine_.get(), address, until, 0, 0);
    watch_->inside = 0;
    current_ = nullptr;
    undo_rom_write();
    return error;
}

// While the trap flag is on the engine runs one instruction a block, so
// the block count stops exactly; the program never sees the flag.
void RealModeCpu::set_trap(bool on)
{
    stepping_ = on;
    uint16_t flags = get(Register::flags);
    set(Register::flags, on ? static_cast<uint16_t>(flags | flag::trap) : static_cast<uint16_t>(flags & ~flag::trap));
}

RealModeCpu::Stop RealModeCpu::run(uint64_t most_instructions)
{
    uint16_t cs = get(Register::cs);
    uint16_t ip = get(Register::ip);
    renew_engine_if_grown();
    forget_written_code();
    code_segment_base_ = uint64_t{cs} * 16;
    may_change_cs_ = false;
    stop_at_ = executed_ + most_instructions;
    vector_.reset();
    std::optional<uint16_t> breaker = engine_breaker_ahead(cs, ip);
    if (breaker == ip) return Stop{Stop::Why::invalid_instruction};
    // As the engine forms addresses: CS's base plus IP, unwrapped.
    uint64_t until = breaker ? uint64_t{cs} * 16 + *breaker : UINT64_MAX;
    watch_ = &engine_watch();
    watch_->slice_cs = cs;
    watch_->slice_ip = ip;
    watch_->last_linear = no_address;
    auto error = static_cast<uc_err>(start(uint32_t{cs} * 16 + ip, until));
    for (int again = 0; error == UC_ERR_OK && !failure_ && resume_at_ && start_again_until_ && again < 4; ++again) {
        until = *std::exchange(start_again_until_, std::nullopt);
        error = static_cast<uc_err>(start(static_cast<uint32_t>(*resume_at_), until));
    }
    start_again_until_.reset();
    // A stop short of a block that would run past the count: the rest one
    // instruction at a time, unless the program steps itself already.
    if (error == UC_ERR_OK && !failure_ && resume_at_ && executed_ < stop_at_ && !(get(Register::flags) & flag::trap)) {
        uint32_t at = *resume_at_;
        set_trap(true);
        error = static_cast<uc_err>(start(at, until));
        set_trap(false);
        start_again_until_.reset(); // a stop stepped to is taken as it stands
    }
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    if (resume_at_) {
        // The engine's own IP is not to be trusted after a stop in mid-block.
        uint64_t offset = *resume_at_ - uint64_t{get(Register::cs)} * 16;
        if (offset >= segment_bytes) throw code_past_segment(get(Register::cs), offset);
        set(Register::ip, static_cast<uint16_t>(offset));
        return Stop{Stop::Why::count_reached};
    }
    // An INT or HLT that ends at offset FFFFh leaves IP at 0, as on a 386;
    // a fault's EIP is its instruction's.
    uint32_t eip = 0;
    check(uc_reg_read(engine_.get(), UC_X86_REG_EIP, &eip), "reading a register");
    if (eip > segment_bytes || (error != UC_ERR_OK && eip == segment_bytes)) throw code_past_segment(get(Register::cs), eip);
    if (error == UC_ERR_INSN_INVALID) {
        // The engine reports INT 6 as the fault of that number, at the instruction.
        uint16_t at_cs = get(Register::cs), at_ip = get(Register::ip);
        if (memory_.byte(at_cs, at_ip) == opcode::int_n && memory_.byte(at_cs, static_cast<uint16_t>(at_ip + 1)) == vector::invalid_opcode) {
            set(Register::ip, static_cast<uint16_t>(at_ip + 2));
            return Stop{Stop::Why::interrupt_instruction, vector::invalid_opcode};
        }
        return Stop{Stop::Why::invalid_instruction};
    }
    if (error != UC_ERR_OK) {
        uint16_t at_cs = get(Register::cs), at_ip = get(Register::ip);
        uint8_t bytes[4];
        for (uint16_t index = 0; index < 4; ++index) bytes[index] = memory_.byte(at_cs, static_cast<uint16_t>(at_ip + index));
        char line[96];
        std::snprintf(line, sizeof line, "processor stopped at %04X:%04X (bytes %02X %02X %02X %02X): %s", at_cs, at_ip,
                      bytes[0], bytes[1], bytes[2], bytes[3], fault_class(error));
        throw RunStopped(line);
    }
    if (vector_) return Stop{Stop::Why::interrupt_instruction, *vector_};
    // The engine also stops where an earlier slice told it to, when it runs
    // a block it translated then: whatever the slice, at such an
    // instruction the stop is the instruction's, unless a HLT came first.
    uint16_t at_cs = get(Register::cs), at_ip = get(Register::ip);
    bool after_halt = memory_.byte(at_cs, static_cast<uint16_t>(at_ip - 1)) == opcode::hlt;
    if (!after_halt && engine_breaker_ahead(at_cs, at_ip) == at_ip) return Stop{Stop::Why::invalid_instruction};
    return Stop{Stop::Why::halted};
}

} // namespace platform::cpu
