#pragma once
// What a program did to the clock chip, read from the machine's trace as
// one update hold: which registers it read and wrote while SET stood, what
// it gave register B back, and whether anything but chip accesses happened
// inside. The tests say which values the hold must write, not in which
// order the program happens to write them.
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "platform/ports.h"
#include "platform/sim/sim_machine.h"

namespace kit_test {

struct ChipHold {
    int holds = 0;                        // times SET went from clear to set
    int a_reads_before = 0;               // register A read before SET was set: the wait for the update
    bool only_chip_inside = true;         // no screen or file call while SET stood
    bool nmi_left_alone = true;           // no index written with bit 7 (the NMI mask)
    bool chip_after_files = false;        // a chip access after the first file call
    std::optional<uint8_t> b_held;        // register B as written with SET
    std::optional<uint8_t> b_after;       // register B as given back
    std::set<int> read;                   // inside the hold
    std::map<int, uint8_t> written;       // inside the hold, B aside: the last value for each register
    std::set<int> touched_outside;        // registers other than A and B reached outside the hold
};

inline ChipHold chip_hold_of(const platform::sim::SimMachine& machine)
{
    using Kind = platform::sim::TraceEntry::Kind;
    namespace port = platform::port;
    constexpr int register_a = 0x0A, register_b = 0x0B;
    constexpr uint8_t set_bit = 0x80;
    ChipHold hold;
    int index = -1;
    bool holding = false, files_seen = false;
    for (const auto& entry : machine.probe().trace()) {
        if (entry.kind == Kind::file) files_seen = true;
        if ((entry.kind == Kind::file || entry.kind == Kind::screen) && holding) hold.only_chip_inside = false;
        bool index_write = entry.port == port::cmos_index && entry.kind == Kind::port_write;
        bool data = entry.port == port::cmos_data;
        if (!index_write && !data) continue;
        hold.chip_after_files |= files_seen;
        if (index_write) {
            hold.nmi_left_alone &= (entry.value & 0x80) == 0;
            index = entry.value & 0x7F;
            continue;
        }
        bool reading = entry.kind == Kind::port_read;
        if (index == register_b && !reading) {
            bool set = (entry.value & set_bit) != 0;
            if (!holding && set) {
                ++hold.holds;
                hold.b_held = entry.value;
            } else if (holding) {
                hold.b_after = entry.value; // a kept B with SET in it goes back as it was
            }
            holding = !holding && set; // the next write of B ends the hold
            continue;
        }
        if (index == register_a && reading && !holding && hold.holds == 0) ++hold.a_reads_before;
        if (!holding) {
            if (index != register_a && index != register_b) hold.touched_outside.insert(index);
        } else if (reading) {
            hold.read.insert(index);
        } else {
            hold.written[index] = entry.value;
        }
    }
    return hold;
}

} // namespace kit_test
