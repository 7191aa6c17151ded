#pragma once
// What the kit does about a DOS critical error (INT 24h), as pure functions
// so that the host can test them: DOS in an emulator never raises one.
//
// DOS 3.0 and later know the answer "fail": the failing call then ends with
// the carry flag set (usually AX = 83). DOS 2.x knows only ignore, retry and
// abort (it takes 3 as ignore), so there the handler answers ignore, which
// lets the call end as if it had worked, and records the failure. Either way
// the call reports 19 plus the driver's critical-error code.
#include <cstdint>

#include "platform/dos_error.h"

namespace platform::dos {

enum class CriticalAnswer : uint8_t { ignore = 0, retry = 1, abort = 2, fail = 3 };

// Bits of AH at INT 24h entry, DOS 3.0 and later: the answers DOS accepts.
namespace critical_allowed {
constexpr uint8_t fail = 0x08;
constexpr uint8_t retry = 0x10;
constexpr uint8_t ignore = 0x20;
} // namespace critical_allowed

constexpr uint8_t first_dos_with_fail = 3;

// Never abort (it would end the program with our hooks in place) and never
// retry (it could ask forever). When DOS 3+ refuses "fail" it takes
// "ignore" as "fail" anyway.
constexpr CriticalAnswer critical_error_answer(uint8_t dos_major, uint8_t allowed)
{
    if (dos_major >= first_dos_with_fail && (allowed & critical_allowed::fail)) return CriticalAnswer::fail;
    return CriticalAnswer::ignore;
}

// What the handler noted during one DOS call.
struct CriticalRecord {
    bool raised = false;
    uint8_t code = 0; // low byte of DI at INT 24h entry
};

// The one place where a DOS call's carry flag and AX become a DosError.
constexpr DosError dos_call_outcome(bool carry, uint16_t ax, CriticalRecord critical)
{
    if (critical.raised) return dos_error_from_critical(critical.code);
    if (carry) return static_cast<DosError>(ax);
    return DosError::none;
}

} // namespace platform::dos
