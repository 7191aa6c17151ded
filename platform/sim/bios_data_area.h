#pragma once
// Segment 40h of the guest memory, where the BIOS keeps what its services
// share with programs: the devices read and write their state there, so a
// program that looks or pokes sees what a real BIOS would show it.
#include <cstdint>

#include "platform/sim/guest_memory.h"

namespace platform::sim {

class BiosDataArea {
public:
    static constexpr uint16_t segment = 0x40;

    explicit BiosDataArea(GuestMemory& memory) : memory_(memory) {}

    // Any offset: the guest memory keeps every address inside the megabyte.
    uint8_t byte(uint16_t offset) const { return memory_.byte(segment, offset); }
    void put_byte(uint16_t offset, uint8_t value) { memory_.put_byte(segment, offset, value); }
    uint16_t word(uint16_t offset) const { return memory_.word(segment, offset); }
    void put_word(uint16_t offset, uint16_t value) { memory_.put_word(segment, offset, value); }

private:
    GuestMemory& memory_;
};

} // namespace platform::sim
