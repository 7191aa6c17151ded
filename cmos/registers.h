#pragma once
// The chip's registers as the kit keeps them: a bank of them read into memory.
// Their names and bits are the platform's (platform/cmos_registers.h), the
// two ports that reach them too (platform/ports.h); the chip's code reaches
// them through the machine.
#include <array>
#include <cstdint>
#include <span>

#include "platform/cmos_registers.h"

namespace cmos {

// The upper bank, 40h to 7Fh, of the 128-byte chips of later boards: plain
// RAM, where their BIOS keeps more setup. The AT's chip has none: it ignores
// bit 6 of the index, so there 40h to 7Fh are 00h to 3Fh again, the clock
// and registers A to D among them.
enum class Bank : uint8_t { lower = 0x00, upper = platform::cmos_reg::upper_bank };

// The in-memory copy of registers 0 to 63 (or of one bank's 64). Entries from the chip hold 0 to
// 255; entries from the image file hold whatever number the file gave.
using RegisterImage = std::array<int16_t, platform::cmos_reg::count>;
// Where one bank's 64 entries are read into, inside an image of both banks.
using BankEntries = std::span<int16_t, platform::cmos_reg::count>;

} // namespace cmos
