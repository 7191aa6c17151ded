#pragma once
// Whether the chip has an upper bank: registers 40h to 7Fh of its own.
#include "cmos/chip.h"

namespace cmos {

// The rule, on the two banks as read, each under a hold: registers 0Eh to
// 3Fh beside 4Eh to 7Fh (the clock and registers A to D stay out of it:
// they change on their own). The chip has an upper bank when the two runs
// differ (a chip without one reads the same cells twice) and the upper run
// is not all FFh (no RAM answers there). Reading alone writes nothing, and
// is all that the save and the check need.
[[nodiscard]] bool has_upper_bank(const RegisterImage& lower, const RegisterImage& upper);

// The restore's test. After a battery failure both banks may read alike
// (all 00h, all FFh); where the rule finds no bank, one probe decides:
// register 7Fh is inverted, the bank is there when 7Fh then reads
// the inverted value and 3Fh its own (on a chip without the bank they are
// one cell, and on either kind both are plain RAM), and 7Fh gets its value
// back at once. Apart from that probe nothing is ever written above 3Fh on
// a chip without the bank, where 4Ah to 4Dh would be registers A to D.
[[nodiscard]] bool has_upper_bank_probed(Chip& chip);

} // namespace cmos
