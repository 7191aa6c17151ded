#pragma once
// The AT's clock chip as software sees it: each register named once, the
// bits of it that the kit reads or the model acts on beneath it. The chip's
// code in cmos/ and the simulated chip both use these names; the two ports
// that reach the registers are in platform/ports.h.
#include <cstdint>

namespace platform::cmos_reg {

constexpr int count = 64;                  // 00h to 3Fh: the AT's chip, and the lower bank of any
constexpr int count_with_upper_bank = 128; // the 128-byte chips of later boards
constexpr uint8_t upper_bank = 0x40;       // 40h to 7Fh: plain RAM of its own there, 00h to 3Fh again on the AT

constexpr uint8_t seconds = 0x00;
constexpr uint8_t seconds_alarm = 0x01;
constexpr uint8_t minutes = 0x02;
constexpr uint8_t minutes_alarm = 0x03;
constexpr uint8_t hours = 0x04;
constexpr uint8_t hours_pm = 0x80;  // in the hours and their alarm in 12-hour form
constexpr uint8_t hours_alarm = 0x05;
constexpr uint8_t alarm_any = 0xC0; // C0h to FFh in an alarm register matches every value
constexpr uint8_t day_of_week = 0x06; // 1 is Sunday
constexpr uint8_t day_of_month = 0x07;
constexpr uint8_t month = 0x08;
constexpr uint8_t year = 0x09; // two digits

constexpr uint8_t register_a = 0x0A;
constexpr uint8_t a_update_in_progress = 0x80; // read-only: set 244 us before an update and through it: hold off
constexpr uint8_t a_divider = 0x70;            // DV2-DV0: 010 runs on the AT's 32.768 kHz, 110/111 reset
constexpr uint8_t a_rate = 0x0F;               // periodic rate: 0 none, else a tap of the 32.768 kHz divider

constexpr uint8_t register_b = 0x0B;
constexpr uint8_t b_set = 0x80; // no update while set, so the clock can be read or set; setting it clears UIE
constexpr uint8_t b_periodic_enable = 0x40;
constexpr uint8_t b_alarm_enable = 0x20;
constexpr uint8_t b_update_enable = 0x10;
constexpr uint8_t b_binary = 0x04;  // data mode: binary, else BCD
constexpr uint8_t b_24_hour = 0x02; // else 12-hour with hours_pm in the hours

constexpr uint8_t register_c = 0x0C;     // read-only; a read clears all four flags
constexpr uint8_t c_interrupt = 0x80;    // IRQF: a flag is set whose enable bit in B is set
constexpr uint8_t c_periodic = 0x40;     // PF: at the rate register A selects, whatever PIE says
constexpr uint8_t c_alarm = 0x20;        // AF: an update ended on the alarm time
constexpr uint8_t c_update_ended = 0x10; // UF: an update cycle ended

constexpr uint8_t register_d = 0x0D; // read-only
constexpr uint8_t d_valid_ram_and_time = 0x80; // clear: the battery has failed

// The rest is RAM; the AT's BIOS gives it these meanings.
constexpr uint8_t diagnostic_status = 0x0E;
constexpr uint8_t diagnostic_power_lost = 0x80; // set by the BIOS when the chip lost power
constexpr uint8_t first_configuration = 0x10;   // 10h to 3Fh: kept by the BIOS setup, lost with the battery
constexpr uint8_t last_checksummed = 0x2D;      // the checksum covers 10h to here
constexpr uint8_t checksum_high = 0x2E;
constexpr uint8_t checksum_low = 0x2F;
constexpr uint8_t century = 0x32; // BCD, 19h or 20h, on the AT

} // namespace platform::cmos_reg
