#pragma once
// The registers of the AT's clock chip that the kit names, each with the
// bits it relies on. The two ports that reach them are the platform's
// (platform/ports.h); the chip's code reaches them through the machine.
#include <array>
#include <cstdint>
#include <span>

namespace cmos {

constexpr int register_count = 64; // 0 to 63: clock, status and configuration

// The upper bank, 40h to 7Fh, of the 128-byte chips of later boards: plain
// RAM, where their BIOS keeps more setup. The AT's chip has none: it ignores
// bit 6 of the index, so there 40h to 7Fh are 00h to 3Fh again, the clock
// and registers A to D among them.
enum class Bank : uint8_t { lower = 0x00, upper = 0x40 };

namespace reg {
constexpr uint8_t seconds = 0x00;
constexpr uint8_t seconds_alarm = 0x01;
constexpr uint8_t minutes = 0x02;
constexpr uint8_t minutes_alarm = 0x03;
constexpr uint8_t hours = 0x04;
constexpr uint8_t hours_alarm = 0x05;
constexpr uint8_t day_of_week = 0x06;
constexpr uint8_t day_of_month = 0x07;
constexpr uint8_t month = 0x08;
constexpr uint8_t year = 0x09;           // two digits
constexpr uint8_t status_a = 0x0A;
constexpr uint8_t a_update_in_progress = 0x80; // an update cycle is due or running: hold off
constexpr uint8_t status_b = 0x0B;
constexpr uint8_t b_set = 0x80;                // stops the updates while the clock is read or set
constexpr uint8_t status_c = 0x0C;
constexpr uint8_t status_d = 0x0D;
constexpr uint8_t d_valid_ram_and_time = 0x80; // clear: the battery has failed
constexpr uint8_t diagnostic_status = 0x0E;
constexpr uint8_t diagnostic_power_lost = 0x80; // set by the BIOS when the chip lost power
constexpr uint8_t first_configuration = 0x10;   // 10h to 3Fh: kept by the BIOS setup
constexpr uint8_t century = 0x32;               // BCD, 19h or 20h, on the AT
} // namespace reg

// The in-memory copy of registers 0 to 63 (or of one bank's 64). Entries from the chip hold 0 to
// 255; entries from the image file hold whatever number the file gave.
using RegisterImage = std::array<int16_t, register_count>;
// Where one bank's 64 entries are read into, inside an image of both banks.
using BankEntries = std::span<int16_t, register_count>;

} // namespace cmos
