#include "platform/sim/mc146818.h"

#include <algorithm>
#include <utility>

#include "platform/cmos_codec.h"
#include "platform/sim/microseconds.h"

namespace platform::sim {

using namespace cmos_reg;

namespace {

constexpr int days_in_month(int month, int year)
{
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && year % 4 == 0) return 29; // two-digit year: every fourth is a leap year
    return (month >= 1 && month <= 12) ? days[month - 1] : 31;
}

constexpr uint64_t time_base_hz = 32'768;

// The divider tap a periodic rate selects, in time-base cycles; rates 1 and 2
// give what rates 8 and 9 give on the AT's 32.768 kHz time base.
constexpr uint64_t periodic_cycles(int rate) { return uint64_t{1} << (rate <= 2 ? rate + 6 : rate - 1); }

constexpr uint64_t time_base_cycles(uint64_t microseconds) { return microseconds * time_base_hz / microseconds_per_second; }

// DV2-DV0 of register A. 000 and 001 select the 4.194304 and 1.048576 MHz
// time bases, which the AT does not have; the chip runs on as with 010, as
// QEMU has it: software that writes only the rate (A = 0Dh, as QEMU's own
// periodic test does) expects the clock and the periodic flag to go on, and
// the datasheet says nothing of a wrong crystal. 011 to 101 select no time
// base the datasheet lists: the chain stands, in QEMU too. 110 and 111 hold
// it in reset.
constexpr uint8_t divider_32768_hz = 0x20;
constexpr uint8_t divider_reset = 0x60;
// Leaving reset, the chain starts half a second short of its first update
// cycle, which begins then and ends a cycle's length later (QEMU ends it at
// the half second; the datasheet has it begin there).
constexpr uint64_t divider_released_microseconds =
    microseconds_per_second - 500'000 - Mc146818::update_cycle_microseconds;

constexpr uint8_t enabled_flags = c_periodic | c_alarm | c_update_ended;
static_assert(enabled_flags == (b_periodic_enable | b_alarm_enable | b_update_enable), "a flag and its enable: one bit");

} // namespace

Mc146818::Mc146818()
{
    // A plausible AT set-up, as a BIOS setup program leaves it.
    registers_[seconds] = 0x00;
    registers_[minutes] = 0x30;
    registers_[hours] = 0x12;
    registers_[day_of_week] = 0x06; // 20 December 1991 was a Friday (1 is Sunday)
    registers_[day_of_month] = 0x20;
    registers_[month] = 0x12;
    registers_[year] = 0x91;
    registers_[register_a] = 0x26; // 32.768 kHz time base, 1024 Hz periodic rate
    registers_[register_b] = b_24_hour; // BCD
    registers_[register_d] = d_valid_ram_and_time;
    registers_[first_configuration] = 0x40; // floppy drives: A: 1.44 MB, B: none
    registers_[0x12] = 0xF0; // hard disk 0: type 15 means "see 19h"
    registers_[0x14] = 0x41; // equipment: one floppy, colour 80 columns, math coprocessor absent
    registers_[0x15] = 0x80; // base memory 640 KB (0280h)
    registers_[0x16] = 0x02;
    registers_[0x17] = 0x00; // extended memory 3072 KB (0C00h)
    registers_[0x18] = 0x0C;
    registers_[0x19] = 0x2F; // hard disk 0 type 47 (user defined)
    registers_[0x30] = 0x00;
    registers_[0x31] = 0x0C;
    registers_[century] = 0x19; // BCD
    fix_checksum();
}

void Mc146818::fix_checksum()
{
    unsigned sum = 0;
    for (int reg = first_configuration; reg <= last_checksummed; ++reg) sum += registers_[static_cast<size_t>(reg)];
    registers_[checksum_high] = static_cast<uint8_t>(sum >> 8);
    registers_[checksum_low] = static_cast<uint8_t>(sum);
}

uint8_t Mc146818::read_data()
{
    uint8_t value = registers_[index_];
    if (index_ == register_a) {
        value &= static_cast<uint8_t>(~a_update_in_progress);
        if (update_in_progress()) value |= a_update_in_progress;
    }
    if (index_ == register_c) registers_[register_c] = 0; // reading C clears its flags
    return value;
}

void Mc146818::write_data(uint8_t value)
{
    switch (index_) {
    case register_c:
    case register_d:
        return; // read-only
    case register_b:
        // SET going high clears UIE, as the datasheet says and QEMU, Bochs
        // and 86Box do; it holds UIP at 0 too (update_in_progress).
        if (value & b_set) value &= static_cast<uint8_t>(~b_update_enable);
        registers_[register_b] = value;
        raise(0); // IRQF follows the enable bits at once
        return;
    case register_a:
        write_register_a(value);
        return;
    default:
        registers_[index_] = value;
    }
}

void Mc146818::poke(int reg, uint8_t value)
{
    reg &= size_ - 1;
    registers_[static_cast<size_t>(reg)] = value;
    if (reg == register_d) battery_good_ = (value & d_valid_ram_and_time) != 0;
}

void Mc146818::set_size(int bytes)
{
    int wanted = bytes == count_with_upper_bank ? count_with_upper_bank : count;
    if (wanted == size_) return;
    size_ = wanted;
    std::fill(registers_.begin() + count, registers_.end(), uint8_t{0});
    index_ = static_cast<uint8_t>(index_ & (size_ - 1));
}

void Mc146818::set_battery(bool good)
{
    battery_good_ = good;
    if (good) {
        registers_[register_d] |= d_valid_ram_and_time;
        registers_[diagnostic_status] &= static_cast<uint8_t>(~diagnostic_power_lost);
        return;
    }
    registers_[register_d] &= static_cast<uint8_t>(~d_valid_ram_and_time);
    registers_[diagnostic_status] |= diagnostic_power_lost;
    for (int reg = first_configuration; reg < size_; ++reg) registers_[static_cast<size_t>(reg)] = 0;
}

int Mc146818::field(uint8_t reg) const { return clock_value(registers_[reg], registers_[register_b]); }

void Mc146818::set_field(uint8_t reg, int value) { registers_[reg] = clock_byte(value, registers_[register_b]); }

int Mc146818::hour24() const { return hour_value(registers_[hours], registers_[register_b]); }

void Mc146818::set_hour24(int hour) { registers_[hours] = hours_byte(hour, registers_[register_b]); }

bool Mc146818::divider_running() const { return (registers_[register_a] & a_divider) <= divider_32768_hz; }

uint64_t Mc146818::microseconds_to_update() const
{
    return microseconds_per_second - time_base_microseconds_ % microseconds_per_second;
}

bool Mc146818::update_in_progress() const
{
    if ((registers_[register_b] & b_set) || !divider_running()) return false;
    return microseconds_to_update() <= update_lead_microseconds + update_cycle_microseconds;
}

void Mc146818::write_register_a(uint8_t value)
{
    uint8_t old = registers_[register_a];
    registers_[register_a] = static_cast<uint8_t>(value & ~a_update_in_progress);
    if ((old & divider_reset) == divider_reset && (value & divider_reset) != divider_reset) {
        time_base_microseconds_ = divider_released_microseconds;
        periodic_origin_cycles_ = time_base_cycles(time_base_microseconds_);
        return;
    }
    int old_rate = old & a_rate;
    int rate = value & a_rate;
    if (rate == old_rate) return;
    // A new rate counts its first period from the last periodic edge, as
    // QEMU does (its rtc-test measures it); one already overdue comes now.
    uint64_t now = time_base_cycles(time_base_microseconds_);
    periodic_origin_cycles_ = old_rate == 0 ? now : last_periodic_edge(old_rate);
    if (rate != 0 && now - periodic_origin_cycles_ >= periodic_cycles(rate)) {
        periodic_origin_cycles_ = now;
        if (divider_running()) raise(c_periodic);
    }
}

uint64_t Mc146818::last_periodic_edge(int rate) const
{
    uint64_t period = periodic_cycles(rate);
    uint64_t now = time_base_cycles(time_base_microseconds_);
    return periodic_origin_cycles_ + (now - periodic_origin_cycles_) / period * period;
}

// SET inhibits the updates while the divider runs on: the seconds held are
// lost, as the datasheet says and QEMU and 86Box have it (Bochs counts on).
void Mc146818::run_for(uint64_t microseconds)
{
    if (!divider_running()) return; // stopped or held in reset: no update, no periodic flag
    uint64_t from = time_base_microseconds_;
    uint64_t to = from + microseconds;
    time_base_microseconds_ = to;
    uint8_t flags = periodic_edge(from, to) ? c_periodic : 0;
    uint64_t updates = to / microseconds_per_second - from / microseconds_per_second;
    if (updates > 0 && (registers_[register_b] & b_set) == 0) {
        flags |= c_update_ended;
        for (uint64_t update = 0; update < updates; ++update) {
            update_cycle();
            if (alarm_matches()) flags |= c_alarm;
        }
    }
    raise(flags);
}

bool Mc146818::periodic_edge(uint64_t from_microseconds, uint64_t to_microseconds) const
{
    int rate = registers_[register_a] & a_rate;
    if (rate == 0) return false;
    uint64_t period = periodic_cycles(rate);
    return (time_base_cycles(to_microseconds) - periodic_origin_cycles_) / period >
           (time_base_cycles(from_microseconds) - periodic_origin_cycles_) / period;
}

bool Mc146818::alarm_matches() const
{
    for (auto [time, alarm] : {std::pair{seconds, seconds_alarm}, {minutes, minutes_alarm}, {hours, hours_alarm}}) {
        uint8_t wanted = registers_[alarm];
        if ((wanted & alarm_any) != alarm_any && wanted != registers_[time]) return false;
    }
    return true;
}

void Mc146818::raise(uint8_t flags)
{
    uint8_t c = registers_[register_c] | flags;
    bool interrupt = (c & registers_[register_b] & enabled_flags) != 0;
    registers_[register_c] = interrupt ? c | c_interrupt : c & static_cast<uint8_t>(~c_interrupt);
}

void Mc146818::update_cycle()
{
    int second = field(seconds) + 1;
    if (second < 60) {
        set_field(seconds, second);
        return;
    }
    set_field(seconds, 0);
    int minute = field(minutes) + 1;
    if (minute < 60) {
        set_field(minutes, minute);
        return;
    }
    set_field(minutes, 0);
    int hour = hour24() + 1;
    if (hour < 24) {
        set_hour24(hour);
        return;
    }
    set_hour24(0);
    set_field(day_of_week, field(day_of_week) % 7 + 1);
    int year_value = field(year);
    int month_value = field(month);
    int day = field(day_of_month) + 1;
    if (day <= days_in_month(month_value, year_value)) {
        set_field(day_of_month, day);
        return;
    }
    set_field(day_of_month, 1);
    if (month_value < 12) {
        set_field(month, month_value + 1);
        return;
    }
    set_field(month, 1);
    set_field(year, (year_value + 1) % 100);
}

} // namespace platform::sim
