#pragma once
// Register access and the update hold. A hold keeps the clock from advancing
// while a group of registers is read or written; nothing that can fail may
// stand between its start and its end.
#include <cstdint>

#include "cmos/registers.h"
#include "platform/machine.h"

namespace cmos {

// A working chip ends an update cycle within about 2 ms; on a machine
// without the chip, register A reads FFh for ever. The wait gives up after
// this many reads of register A and goes on as if the update had ended:
// each read is two port accesses of at least 1 us on the AT's bus, so the
// bound is at least 20 ms, ten times the longest cycle.
constexpr uint32_t update_wait_bound_reads = 10'000;

class Chip {
public:
    explicit Chip(platform::Machine& machine) : machine_(machine) {}

    // Only the low 8 bits of the number reach the chip; bit 7 of the index
    // is always clear, since on the AT it would mask the NMI.
    uint8_t read(int16_t number);
    void write(int16_t number, int16_t value);

    // Waits for no update in progress (bounded), sets SET in register B and
    // gives register B as it was: the kept B value.
    uint8_t hold_start();
    void hold_end(uint8_t kept_b);

    // Hold, read the bank's 64 registers, end the hold; for the lower bank
    // entry 11 gets the kept B value.
    RegisterImage read_image(Bank bank = Bank::lower);

private:
    platform::Machine& machine_;
};

} // namespace cmos
