#pragma once
// The AT's real-time clock and CMOS RAM, modelled on the MC146818 datasheet:
// 14 clock and status registers and 50 bytes of battery-backed RAM, reached
// by index (port 70h) and data (port 71h). The MC146818 ignores bit 6 of
// the index, so 40h to 7Fh name 00h to 3Fh again; the 128-byte chips of
// later boards hold 64 bytes of plain RAM of their own there.
// The registers and bits are named in platform/cmos_registers.h.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/cmos_registers.h"

namespace platform::sim {

class Mc146818 {
public:
    Mc146818();

    // The two ports.
    void write_index(uint8_t value) { index_ = static_cast<uint8_t>(value & (size_ - 1)); }
    uint8_t read_data();
    void write_data(uint8_t value);

    // Time passes on the chip's own time base while the divider runs: an
    // update cycle ending on every whole second the divider counts unless
    // SET holds, and register C's flags as that time sets them. PF comes
    // from how far the divider ran, not from one event per period; UF and AF
    // from the update cycles that ran.
    void run_for(uint64_t microseconds);
    // How long until the time registers next change, with the divider running.
    uint64_t microseconds_to_update() const;

    // The update cycle on the 32.768 kHz time base: UIP rises 244 us before
    // the cycle starts and falls when it ends, 1,984 us later, as the time
    // registers change and UF rises.
    static constexpr uint64_t update_lead_microseconds = 244;
    static constexpr uint64_t update_cycle_microseconds = 1'984;

    // 64 (the AT's chip) or 128 bytes; a chip made larger has its upper
    // bank cleared, one made smaller loses it.
    int size() const { return size_; }
    void set_size(int bytes);

    // Test and control access, bypassing the read-only rules; a number is
    // taken as the chip's index decoding takes it.
    uint8_t peek(int reg) const { return registers_[static_cast<size_t>(reg & (size_ - 1))]; }
    void poke(int reg, uint8_t value);
    bool battery_good() const { return battery_good_; }
    void set_battery(bool good);
    // Recomputes the checksum at 2Eh/2Fh over 10h to 2Dh.
    void fix_checksum();
    uint8_t index() const { return index_; }
    // The time of day the clock registers hold, as the BIOS reads it at start.
    int seconds_of_day() const { return (hour24() * 60 + field(cmos_reg::minutes)) * 60 + field(cmos_reg::seconds); }

private:
    void update_cycle();
    bool alarm_matches() const;
    bool update_in_progress() const;
    bool divider_running() const;
    void write_register_a(uint8_t value);
    bool periodic_edge(uint64_t from_microseconds, uint64_t to_microseconds) const;
    uint64_t last_periodic_edge(int rate) const;
    void raise(uint8_t flags);
    int field(uint8_t reg) const;
    void set_field(uint8_t reg, int value);
    int hour24() const;
    void set_hour24(int hour);

    std::array<uint8_t, cmos_reg::count_with_upper_bank> registers_{};
    int size_ = cmos_reg::count;
    uint8_t index_ = 0;
    bool battery_good_ = true;
    uint64_t time_base_microseconds_ = 0; // how far the divider has run; updates end on its whole seconds
    uint64_t periodic_origin_cycles_ = 0; // the time-base cycle the periodic rate counts its periods from
};

} // namespace platform::sim
