#include "cmos/upper_bank.h"

namespace cmos {

namespace {
constexpr int16_t last_lower = platform::cmos_reg::count - 1;
constexpr int16_t last_upper = last_lower + static_cast<int16_t>(Bank::upper);
constexpr int16_t no_ram = 0xFF;
} // namespace

bool has_upper_bank(const RegisterImage& lower, const RegisterImage& upper)
{
    bool alike = true;
    bool all_no_ram = true;
    for (size_t entry = platform::cmos_reg::diagnostic_status; entry < lower.size(); ++entry) {
        alike = alike && upper[entry] == lower[entry];
        all_no_ram = all_no_ram && upper[entry] == no_ram;
    }
    return !alike && !all_no_ram;
}

// Out of line: inlined, its branches are copied into the restore's.
[[gnu::noinline]] bool has_upper_bank_probed(Chip& chip)
{
    if (has_upper_bank(chip.read_image(), chip.read_image(Bank::upper))) return true;
    // Plain RAM either way: no update can touch the probe, no hold is needed.
    uint8_t original = chip.read(last_upper);
    uint8_t lower = chip.read(last_lower);
    auto inverted = static_cast<uint8_t>(~original);
    chip.write(last_upper, inverted);
    bool found = chip.read(last_upper) == inverted && chip.read(last_lower) == lower;
    chip.write(last_upper, original);
    return found;
}

} // namespace cmos
