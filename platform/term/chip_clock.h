#pragma once
// The chip's clock and calendar as numbers, whatever data mode (BCD or
// binary) and hour form (12 or 24) register B selects.
#include <cstdint>
#include <ctime>

#include "platform/sim/mc146818.h"

namespace platform::term {

struct ChipTime {
    int year = 0; // four digits, the century from the century register; two when that holds no century
    int month = 0;
    int day = 0;
    int weekday = 0; // 1 = Sunday, as the BIOS counts
    int hour = 0;    // 0 to 23
    int minute = 0;
    int second = 0;
    bool binary = false;
    bool twenty_four_hour = false;
    // The century register as it stands, and whether it is a century in BCD (01 to
    // 99): after a battery failure it reads 00h, and the year is only the
    // chip's two digits.
    uint8_t century_byte = 0;
    bool century_valid = false;
};

ChipTime read_chip_time(const sim::Mc146818& chip);

// Sets the clock, the calendar and the century to a broken-down time, in
// the data mode and hour form register B selects.
void write_chip_time(sim::Mc146818& chip, const std::tm& time);

} // namespace platform::term
