#pragma once
// The simulated ROM at segment F000h and the vector table that points into
// it. Every vector starts at an entry of its own; an entry that the runner
// serves is an INT instruction at a known address followed by IRET, so the
// runner recognises the service by where the processor stands, and the
// IRET hands the caller its flags. The timer and keyboard handlers are
// small BIOS routines of their own: count or take the key, call INT 1Ch
// (timer), end the interrupt at port 20h.
#include <array>
#include <cstdint>
#include <optional>

#include "platform/sim/guest_memory.h"

namespace platform::cpu {

enum class Service : uint8_t {
    unserved,        // nothing answers this vector: the run stops
    return_only,     // the BIOS default of INT 1Bh and INT 1Ch: IRET
    video,           // INT 10h
    keyboard,        // INT 16h
    timer_tick,      // INT 08h's count
    keyboard_byte,   // INT 09h's key
    dos,             // INT 21h
    dos_terminate,   // INT 20h
    dos_idle,        // INT 28h
    multiplex,       // INT 2Fh
    critical_return, // where a program's INT 24h handler returns to DOS
};

class Rom {
public:
    static constexpr uint16_t segment = 0xF000;

    // Writes the ROM and points every vector at its entry.
    void install(sim::GuestMemory& memory) const;
    // The service whose INT instruction ends just before this address.
    std::optional<std::pair<Service, uint8_t>> service_after(uint16_t cs, uint16_t ip) const;
    // The entry a vector starts with, and where a served entry's INT lies.
    static uint16_t entry_offset(uint8_t vector);
    static uint16_t critical_return_offset();
    static uint16_t device_header_offset();
};

} // namespace platform::cpu
