#pragma once
// The AT's real-time clock and CMOS RAM, modelled on the MC146818 datasheet:
// 14 clock and status registers and 50 bytes of battery-backed RAM, reached
// by index (port 70h) and data (port 71h). The MC146818 ignores bit 6 of
// the index, so 40h to 7Fh name 00h to 3Fh again; the 128-byte chips of
// later boards hold 64 bytes of plain RAM of their own there.
#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::sim {

class Mc146818 {
public:
    static constexpr int register_count = 64;          // the AT's chip, and the lower bank of any
    static constexpr int largest_register_count = 128; // with the upper bank, 40h to 7Fh

    // Register numbers and bits the model itself acts on.
    static constexpr uint8_t seconds = 0x00;
    static constexpr uint8_t seconds_alarm = 0x01;
    static constexpr uint8_t minutes = 0x02;
    static constexpr uint8_t minutes_alarm = 0x03;
    static constexpr uint8_t hours = 0x04;
    static constexpr uint8_t hours_alarm = 0x05;
    static constexpr uint8_t alarm_any = 0xC0;      // C0h to FFh in an alarm register matches every value
    static constexpr uint8_t day_of_week = 0x06;
    static constexpr uint8_t day_of_month = 0x07;
    static constexpr uint8_t month = 0x08;
    static constexpr uint8_t year = 0x09;
    static constexpr uint8_t register_a = 0x0A;
    static constexpr uint8_t a_update_in_progress = 0x80; // read-only: set 244 us before an update and through it
    static constexpr uint8_t a_divider = 0x70;      // DV2-DV0: 010 runs on the AT's 32.768 kHz, 110/111 reset
    static constexpr uint8_t a_rate = 0x0F;         // periodic rate: 0 none, else a tap of the 32.768 kHz divider
    static constexpr uint8_t register_b = 0x0B;
    static constexpr uint8_t b_set = 0x80;          // no update while set; setting it clears UIE
    static constexpr uint8_t b_periodic_enable = 0x40;
    static constexpr uint8_t b_alarm_enable = 0x20;
    static constexpr uint8_t b_update_enable = 0x10;
    static constexpr uint8_t b_binary = 0x04;       // data mode: binary, else BCD
    static constexpr uint8_t b_24_hour = 0x02;      // else 12-hour with PM in bit 7 of the hours
    static constexpr uint8_t register_c = 0x0C;     // read-only; a read clears all four flags
    static constexpr uint8_t c_interrupt = 0x80;    // IRQF: a flag is set whose enable bit in B is set
    static constexpr uint8_t c_periodic = 0x40;     // PF: at the rate register A selects, whatever PIE says
    static constexpr uint8_t c_alarm = 0x20;        // AF: an update ended on the alarm time
    static constexpr uint8_t c_update_ended = 0x10; // UF: an update cycle ended
    static constexpr uint8_t register_d = 0x0D;     // read-only
    static constexpr uint8_t d_valid_ram_and_time = 0x80;
    static constexpr uint8_t diagnostic_status = 0x0E;
    static constexpr uint8_t diagnostic_power_lost = 0x80;
    static constexpr uint8_t hours_pm = 0x80;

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
    // Staging of register A's update-in-progress bit.
    void stage_update_in_progress(int reads) { update_in_progress_reads_ = reads; }
    void stick_update_in_progress(bool stuck) { update_in_progress_stuck_ = stuck; }
    // Recomputes the checksum at 2Eh/2Fh over 10h to 2Dh.
    void fix_checksum();
    uint8_t index() const { return index_; }
    // The time of day the clock registers hold, as the BIOS reads it at start.
    int seconds_of_day() const { return (hour24() * 60 + field(minutes)) * 60 + field(seconds); }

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

    std::array<uint8_t, largest_register_count> registers_{};
    int size_ = register_count;
    uint8_t index_ = 0;
    bool battery_good_ = true;
    int update_in_progress_reads_ = 0;
    bool update_in_progress_stuck_ = false;
    uint64_t time_base_microseconds_ = 0; // how far the divider has run; updates end on its whole seconds
    uint64_t periodic_origin_cycles_ = 0; // the time-base cycle the periodic rate counts its periods from
};

} // namespace platform::sim
