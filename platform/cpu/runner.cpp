// The run loop: slices of execution between the interrupts, the dispatch
// of every INT through the guest's vector table, and the services.
#include "platform/cpu/runner.h"

#include <cstdio>
#include <vector>

#include "platform/cpu/opcodes.h"
#include "platform/hex_digits.h"
#include "platform/ports.h"
#include "platform/service_numbers.h"

namespace platform::cpu {

namespace {

constexpr uint16_t start_flags = 0x0202; // interrupts enabled
constexpr uint64_t interrupt_poll_instructions = 16;
// An instruction can cost far more than its share of time (code that writes
// over itself is translated again each time), so a slice is bounded by
// count too: a front end hears from the runner every few milliseconds of
// real time, whatever the program does.
constexpr uint64_t most_instructions_per_slice = 8192;

std::string hex(uint32_t value, int digits)
{
    std::string text(static_cast<size_t>(digits), '0');
    put_hex_digits(text.data() + digits, value, static_cast<size_t>(digits));
    return text + "h";
}

} // namespace

Runner::Runner(sim::SimMachine& machine, Limits limits)
    : machine_(machine), memory_(machine.memory()), limits_(limits), cpu_(port_bus(), memory_)
{
    machine_.connect_processor();
    rom_.install(memory_);
}

Runner::~Runner() = default;

void Runner::load(const std::filesystem::path& file)
{
    std::vector<uint8_t> bytes = read_program(file);
    std::string dos_path = "C:\\";
    for (char c : file.filename().string()) dos_path += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    program_ = load_program(memory_, bytes, dos_path, machine_.command_tail());
    cpu_.set(Register::cs, program_.cs);
    cpu_.set(Register::ip, program_.ip);
    cpu_.set(Register::ss, program_.ss);
    cpu_.set(Register::sp, program_.sp);
    cpu_.set(Register::ds, program_.psp_segment);
    cpu_.set(Register::es, program_.psp_segment);
    cpu_.set(Register::flags, start_flags);
    for (Register r : {Register::ax, Register::bx, Register::cx, Register::dx, Register::si, Register::di, Register::bp})
        cpu_.set(r, 0);
    memory_.read(0, 0, vectors_at_start_);
    microseconds_at_start_ = machine_.microseconds();
}

void Runner::run()
{
    for (;;) {
        account_time();
        check_limits();
        if (between_slices) between_slices();
        take_hardware_interrupt();
        uint64_t slice = std::min(instructions_to_next_tick(), most_instructions_per_slice);
        // A request held back by CLI or by the interrupt in service is
        // taken soon after the program lets it through.
        if (machine_.interrupt_controller().waiting()) slice = std::min<uint64_t>(slice, interrupt_poll_instructions);
        if (limits_.instructions) slice = std::min(slice, limits_.instructions - std::min(limits_.instructions, cpu_.instructions()) + 1);
        RealModeCpu::Stop stop = cpu_.run(slice);
        if (stop.why == RealModeCpu::Stop::Why::count_reached) continue;
        if (stop.why == RealModeCpu::Stop::Why::invalid_instruction) {
            // A fault: the return address is the instruction itself.
            account_time();
            interrupt(vector::invalid_opcode, cpu_.get(Register::ip));
            continue;
        }
        account_time();
        if (stop.why == RealModeCpu::Stop::Why::halted) {
            if (!(cpu_.get(Register::flags) & flag::interrupt))
                throw RunStopped("the program halted the processor with interrupts off at " +
                                 hex(cpu_.get(Register::cs), 4) + ":" + hex(cpu_.get(Register::ip), 4));
            // Waits as the program idles: in real time under a front end,
            // to the next tick at once in a test's virtual time.
            machine_.idle();
            continue;
        }
        uint16_t cs = cpu_.get(Register::cs), ip = cpu_.get(Register::ip);
        if (auto service = rom_.service_after(cs, ip)) {
            serve(service->first, service->second);
            return_from_entry();
        } else {
            interrupt(stop.vector, ip);
        }
    }
}

// What the processor does for INT n in real mode, and for a hardware
// interrupt: FLAGS, CS and IP onto the stack, IF and TF cleared, CS:IP from
// the vector table.
void Runner::interrupt(uint8_t vector, uint16_t return_ip)
{
    uint16_t flags = cpu_.get(Register::flags);
    cpu_.push(flags);
    cpu_.push(cpu_.get(Register::cs));
    cpu_.push(return_ip);
    cpu_.set(Register::flags, static_cast<uint16_t>(flags & ~(flag::interrupt | flag::trap)));
    sim::FarAddress handler = memory_.vector(vector);
    cpu_.set(Register::ip, handler.offset);
    cpu_.set(Register::cs, handler.segment);
}

void Runner::serve(Service service, uint8_t vector)
{
    // A program that idles asks a multitasker first and DOS's idle hook
    // after (INT 2Fh AX=1680h, then INT 28h): one pause, one tick.
    bool after_release = released_time_slice_;
    if (service != Service::timer_tick && service != Service::keyboard_byte) released_time_slice_ = false;
    switch (service) {
    case Service::video: video_service(); return;
    case Service::keyboard: keyboard_service(); return;
    case Service::timer_tick: machine_.count_timer_tick(); return;
    case Service::keyboard_byte:
        (void)machine_.read_port(port::keyboard_data); // what the BIOS handler reads first
        machine_.keyboard().take_byte();
        return;
    case Service::dos: dos_service(); return;
    case Service::dos_terminate: end_program(0);
    case Service::dos_idle:
        if (!after_release) machine_.idle();
        return;
    case Service::multiplex:
        if (cpu_.get(Register::ax) != multiplex_function::release_time_slice) unserved(vector);
        machine_.idle();
        released_time_slice_ = true;
        cpu_.set(Register::ax, 0); // the time slice was given up
        return;
    case Service::critical_return: critical_return(); return;
    case Service::return_only:
    case Service::unserved: break;
    }
    unserved(vector);
}

// A served entry ends in IRET; taking it here lets an interrupt that came
// during the service in at once, as on the AT.
void Runner::return_from_entry()
{
    constexpr uint8_t iret_opcode = 0xCF;
    if (memory_.byte(cpu_.get(Register::cs), cpu_.get(Register::ip)) != iret_opcode) return;
    cpu_.set(Register::ip, cpu_.pop());
    cpu_.set(Register::cs, cpu_.pop());
    cpu_.set(Register::flags, cpu_.pop());
}

// The caller's FLAGS, as the entry's IRET will give them back.
void Runner::set_caller_flag(uint16_t mask, bool set)
{
    uint16_t ss = cpu_.get(Register::ss);
    auto at = static_cast<uint16_t>(cpu_.get(Register::sp) + 4);
    uint16_t flags = memory_.word(ss, at);
    memory_.put_word(ss, at, set ? static_cast<uint16_t>(flags | mask) : static_cast<uint16_t>(flags & ~mask));
}

// A service that must wait: the entry's INT runs again, with interrupts on
// as a BIOS waits, once the interrupts that came meanwhile are taken.
void Runner::return_to_entry_start()
{
    cpu_.set(Register::ip, static_cast<uint16_t>(cpu_.get(Register::ip) - 2));
    cpu_.set(Register::flags, static_cast<uint16_t>(cpu_.get(Register::flags) | flag::interrupt));
}

void Runner::unserved(uint8_t vector, const char* what)
{
    // The caller's return address is the entry's frame; the INT lies just before it.
    uint16_t sp = cpu_.get(Register::sp);
    uint16_t ss = cpu_.get(Register::ss);
    uint16_t ip = memory_.word(ss, sp);
    uint16_t cs = memory_.word(ss, static_cast<uint16_t>(sp + 2));
    bool int_instruction = memory_.byte(cs, static_cast<uint16_t>(ip - 2)) == opcode::int_n &&
                           memory_.byte(cs, static_cast<uint16_t>(ip - 1)) == vector;
    if (int_instruction) ip = static_cast<uint16_t>(ip - 2);
    if (vector == vector::invalid_opcode && !int_instruction) {
        char bytes[] = " 00 00 00 00";
        for (uint16_t index = 0; index < 4; ++index)
            put_hex_digits(bytes + 3 * index + 3, memory_.byte(cs, static_cast<uint16_t>(ip + index)), 2);
        throw RunStopped("invalid instruction at " + hex(cs, 4) + ":" + hex(ip, 4) + " (bytes" + bytes + ")");
    }
    std::string line = "unserved INT " + hex(vector, 2) + " AH=" + hex(cpu_.high(Register::ax), 2) +
                       " AL=" + hex(cpu_.low(Register::ax), 2) + " called at " + hex(cs, 4) + ":" + hex(ip, 4);
    if (what) line += std::string(": ") + what;
    throw RunStopped(line);
}

} // namespace platform::cpu
