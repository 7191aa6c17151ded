/*
 * Builds the simulated BIOS ROM image and maps a stopped processor's address back to the service
 * it asked for. Rom::install writes a four-byte stub per vector, the timer and keyboard routines,
 * the critical-error return point and a device header, then aims the vector table at them. When an
 * INT stops the processor, Runner::run passes CS:IP to service_after; a match is served directly,
 * while no match sends the INT through the guest's vector table. Writer and reader share the
 * offset constants, so the layout must change in both together.
 */
#include "platform/cpu/rom.h"

#include <vector>

#include "platform/cpu/opcodes.h"
#include "platform/ports.h"
#include "platform/service_numbers.h"

namespace platform::cpu {

namespace {

constexpr uint16_t entries_offset = 0x1000; // four bytes a vector: INT n, IRET, NOP
constexpr uint16_t timer_handler_offset = 0x2000;
constexpr uint16_t keyboard_handler_offset = 0x2020;
constexpr uint16_t critical_return_at = 0x2040;
constexpr uint16_t device_header_at = 0x2060;

// AX is saved because the interrupted program may be using it; only AL is needed for the port
// write.
constexpr uint8_t end_of_interrupt_and_return[] = {
    opcode::push_ax, opcode::mov_al_imm8, port_value::end_of_interrupt,
    opcode::out_imm8_al, static_cast<uint8_t>(port::interrupt_command), opcode::pop_ax, opcode::iret};
static_assert(port::interrupt_command <= 0xFF, "OUT imm8 reaches only the first 256 ports");

// An unserved vector still gets an INT stub, so the runner stops there and can report its number
// and caller.
Service service_of(uint8_t number)
{
    switch (number) {
    case vector::video: return Service::video;
    case vector::keyboard_services: return Service::keyboard;
    case vector::control_break:
    case vector::user_timer_tick: return Service::return_only;
    case vector::dos_terminate: return Service::dos_terminate;
    case vector::dos: return Service::dos;
    case vector::dos_idle: return Service::dos_idle;
    case vector::multiplex: return Service::multiplex;
    default: return Service::unserved;
    }
}

} // namespace

uint16_t Rom::entry_offset(uint8_t number)
{
    if (number == vector::timer) return timer_handler_offset;
    if (number == vector::keyboard) return keyboard_handler_offset;
    return static_cast<uint16_t>(entries_offset + number * 4);
}

uint16_t Rom::critical_return_offset() { return critical_return_at; }
uint16_t Rom::device_header_offset() { return device_header_at; }

void Rom::install(sim::GuestMemory& memory) const
{
    std::vector<uint8_t> rom(sim::GuestMemory::rom_size, 0xFF);
    for (int number = 0; number < 256; ++number) {
        uint16_t at = static_cast<uint16_t>(entries_offset + number * 4);
        bool plain = service_of(static_cast<uint8_t>(number)) == Service::return_only;
        // A return_only stub begins with IRET, so it finishes in the guest without stopping the
        // runner.
        rom[at] = plain ? opcode::iret : opcode::int_n;
        rom[at + 1u] = static_cast<uint8_t>(number);
        rom[at + 2u] = opcode::iret;
        rom[at + 3u] = opcode::nop;
    }
    auto put = [&rom](uint16_t at, std::initializer_list<uint8_t> head) {
        std::copy(head.begin(), head.end(), rom.begin() + at);
        std::copy(std::begin(end_of_interrupt_and_return), std::end(end_of_interrupt_and_return),
                  rom.begin() + at + static_cast<std::ptrdiff_t>(head.size()));
    };
    // The first INT is recognised by its address and served, not dispatched, so it does not
    // re-enter this routine. The second, at 2002h, matches nothing in service_after and so reaches
    // a program's INT 1Ch hook.
    put(timer_handler_offset, {opcode::int_n, vector::timer, opcode::int_n, vector::user_timer_tick});
    put(keyboard_handler_offset, {opcode::int_n, vector::keyboard});
    rom[critical_return_at] = opcode::int_n;
    rom[critical_return_at + 1u] = vector::critical_error;
    // A block device's header, for BP:SI at INT 24h: no next driver, block device.
    const uint8_t header[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    std::copy(std::begin(header), std::end(header), rom.begin() + device_header_at);
    // The machine model byte at F000:FFFEh: an AT.
    rom[0xFFFE] = 0xFC;

    memory.install_rom(std::span<const uint8_t, sim::GuestMemory::rom_size>(rom.data(), rom.size()));
    for (int number = 0; number < 256; ++number)
        memory.set_vector(static_cast<uint8_t>(number), {segment, entry_offset(static_cast<uint8_t>(number))});
}

std::optional<std::pair<Service, uint8_t>> Rom::service_after(uint16_t cs, uint16_t ip) const
{
    // IP already points past the two-byte INT; a smaller IP would wrap in the subtraction.
    if (cs != segment || ip < 2) return std::nullopt;
    auto at = static_cast<uint16_t>(ip - 2);
    if (at == timer_handler_offset) return std::pair{Service::timer_tick, vector::timer};
    if (at == keyboard_handler_offset) return std::pair{Service::keyboard_byte, vector::keyboard};
    if (at == critical_return_at) return std::pair{Service::critical_return, vector::critical_error};
    // Only the start of a stub counts: IP 1086h gives 1084h, and 84h / 4 is vector 21h.
    if (at >= entries_offset && at < entries_offset + 256 * 4 && (at - entries_offset) % 4 == 0) {
        auto number = static_cast<uint8_t>((at - entries_offset) / 4);
        return std::pair{service_of(number), number};
    }
    return std::nullopt;
}

} // namespace platform::cpu
