// A DOS critical error, from the driver's code to the kit's error number,
// on DOS 2.x (answered "ignore", the call seems to work) and on DOS 3 and
// later (answered "fail", the call fails with 83).
#include "platform/dos/critical_error.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "cmos/errors.h"

namespace {

using platform::DosError;
using platform::dos::CriticalAnswer;
using platform::dos::CriticalRecord;
using platform::dos::critical_error_answer;
using platform::dos::dos_call_outcome;
namespace allowed = platform::dos::critical_allowed;

// Covers both sides of the change between DOS 2 and DOS 3, where the expected answer switches from
// ignore to fail.
constexpr uint8_t dos_majors[] = {2, 3, 4, 5, 6, 7};
constexpr uint8_t every_answer = allowed::fail | allowed::retry | allowed::ignore;

TEST(CriticalErrorAnswer, FailFromDos3OnIgnoreBefore)
{
    for (uint8_t major : dos_majors) {
        SCOPED_TRACE(major);
        CriticalAnswer expected = major >= 3 ? CriticalAnswer::fail : CriticalAnswer::ignore;
        EXPECT_EQ(critical_error_answer(major, every_answer), expected);
        // With fail as the one permitted answer, DOS 2 still expects ignore: there the version
        // decides, not the flags.
        EXPECT_EQ(critical_error_answer(major, allowed::fail), expected);
    }
}

TEST(CriticalErrorAnswer, NeverAbortNorRetryWhenFailIsRefused)
{
    // The sets 0 and retry alone do not permit ignore either, yet ignore is expected for them too,
    // on DOS 3 and later as well.
    constexpr uint8_t refusing_fail[] = {0, allowed::ignore, allowed::retry, allowed::retry | allowed::ignore};
    for (uint8_t major : dos_majors)
        for (uint8_t flags : refusing_fail) {
            SCOPED_TRACE(testing::Message() << "DOS " << int(major) << " allowed " << int(flags));
            EXPECT_EQ(critical_error_answer(major, flags), CriticalAnswer::ignore);
        }
}

// What the failing call hands back after the handler has answered.
struct CallAfterAnswer {
    bool carry;
    uint16_t ax;
};
// Stands in for DOS after the handler returns. From DOS 3 on the carry is set and AX holds 83; on
// DOS 2 the carry is clear and AX holds the full 64 bytes asked for, so the registers alone show
// no failure.
CallAfterAnswer call_after_answer(uint8_t dos_major)
{
    constexpr uint16_t bytes_asked = 64;
    if (dos_major >= 3) return {true, static_cast<uint16_t>(DosError::fail_on_int24)};
    return {false, bytes_asked}; // ignored: DOS 2 pretends the transfer worked
}

// One driver code and the number the kit must report for it, whichever DOS version is running.
struct CriticalCase {
    uint8_t code;
    const char* meaning;
    int16_t kit_number;
};

// The codes run from 00h to 0Ch without a gap. Several share a kit number: 04h, 06h, 07h and 08h
// all become 72.
constexpr CriticalCase critical_cases[] = {
    {0x00, "write-protected disk", 70},
    {0x01, "unknown unit", 57},
    {0x02, "drive not ready", 71},
    {0x03, "unknown command", 57},
    {0x04, "CRC error", 72},
    {0x05, "bad request length", 57},
    {0x06, "seek error", 72},
    {0x07, "unknown media", 72},
    {0x08, "sector not found", 72},
    {0x09, "printer out of paper", 57},
    {0x0A, "write fault", 57},
    {0x0B, "read fault", 57},
    {0x0C, "general failure", 57},
};

TEST(CriticalErrorOutcome, EveryCodeOnEveryDosBecomesTheKitsNumber)
{
    for (const CriticalCase& c : critical_cases)
        for (uint8_t major : dos_majors) {
            SCOPED_TRACE(testing::Message() << c.meaning << " on DOS " << int(major));
            CallAfterAnswer call = call_after_answer(major);
            // The record must win over carry and AX, or DOS 2 would report success and later
            // versions a bare 83. Code 02h has to come out as 19 + 2 = 21 on each version, and
            // then as kit number 71.
            DosError reported = dos_call_outcome(call.carry, call.ax, CriticalRecord{true, c.code});
            EXPECT_EQ(static_cast<uint16_t>(reported), 19 + c.code);
            EXPECT_EQ(cmos::error_from_dos(reported).number, c.kit_number);
        }
}

TEST(DosCallOutcome, WithoutCriticalErrorTheCarryFlagDecides)
{
    // The empty record stands for a call without a critical error. AX 5 is then access denied with
    // the carry set, but no error with it clear.
    EXPECT_EQ(dos_call_outcome(true, 2, {}), DosError::file_not_found);
    EXPECT_EQ(dos_call_outcome(true, 5, {}), DosError::access_denied);
    EXPECT_EQ(dos_call_outcome(false, 5, {}), DosError::none); // AX is a handle or a count then
    EXPECT_EQ(dos_call_outcome(false, 0, {}), DosError::none);
}

} // namespace
