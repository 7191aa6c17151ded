// The chip as a program that polls it sees it on the runner: small
// programs made here read registers in a tight loop, and every read carries
// the simulated time of its instruction. The figures are the datasheet's
// (UIP 244 us before the 1,984 us update cycle and through it, the time
// registers changing at its end, PF at the divider tap's rate). QEMU's
// rtc-test too has UIP fall as the seconds change, though it keeps UIP up
// for the 244 us lead alone.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/cpu/poll_program.h"

using kit_test::MachineKind;
using kit_test::Scenario;
using platform::sim::Mc146818;
namespace cmos_reg = platform::cmos_reg;
using kit_test::poll_program;
using kit_test::run_poll;
using kit_test::Sample;

namespace {

// A chip whose next update ends this long after the program starts.
void update_in(Scenario& s, uint64_t microseconds)
{
    Mc146818& chip = s.machine.chip();
    chip.run_for(chip.microseconds_to_update() - microseconds);
}

} // namespace

TEST(ChipTiming, TightPollSeesUipRiseBeforeTheUpdateAndFallAsTheSecondsChange)
{
    Scenario s(MachineKind::dos);
    s.machine.chip().poke(cmos_reg::seconds, 0x17);
    update_in(s, 10'000);
    // Register A and the seconds in turn, 2 us a round, for about 30 ms.
    std::vector<Sample> samples = run_poll(s, poll_program({cmos_reg::register_a, cmos_reg::seconds}, 15'000));
    std::optional<uint64_t> rise, fall, change;
    uint8_t seconds_while_busy = 0;
    for (const Sample& sample : samples) {
        if (sample.reg == cmos_reg::register_a) {
            bool busy = (sample.value & cmos_reg::a_update_in_progress) != 0;
            if (busy && !rise) rise = sample.microseconds;
            if (!busy && rise && !fall) fall = sample.microseconds;
            if (busy && fall) ADD_FAILURE() << "UIP rose twice, at " << sample.microseconds << " us";
        } else if (sample.value != 0x17 && !change) {
            change = sample.microseconds;
            EXPECT_EQ(sample.value, 0x18);
        } else if (rise && !fall) {
            seconds_while_busy = sample.value;
        }
    }
    ASSERT_TRUE(rise && fall && change);
    uint64_t width = *fall - *rise;
    EXPECT_NEAR(static_cast<double>(width),
                Mc146818::update_lead_microseconds + Mc146818::update_cycle_microseconds, 3.0);
    EXPECT_NEAR(static_cast<double>(*change), static_cast<double>(*fall), 2.0) << "the seconds change as UIP falls";
    EXPECT_EQ(seconds_while_busy, 0x17) << "the old second is readable until the update ends";
    EXPECT_NEAR(static_cast<double>(*fall), static_cast<double>(samples.front().microseconds) + 10'000, 50.0);
}

TEST(ChipTiming, TightPollCountsPeriodicFlagsAtTheRateOfRegisterA)
{
    struct Case {
        uint8_t a;
        double hz;
        uint32_t rounds; // of 1.25 us each
    } cases[] = {{0x2F, 2, 880'000}, {0x2A, 64, 200'000}, {0x26, 1024, 80'000}};
    for (const Case& c : cases) {
        Scenario s(MachineKind::dos);
        s.machine.chip().poke(cmos_reg::register_a, c.a);
        std::vector<Sample> samples = run_poll(s, poll_program({cmos_reg::register_c}, c.rounds));
        std::vector<uint64_t> flags;
        for (const Sample& sample : samples)
            if (sample.value & cmos_reg::c_periodic) flags.push_back(sample.microseconds);
        ASSERT_GE(flags.size(), 2u) << c.hz << " Hz";
        double measured = static_cast<double>(flags.size() - 1) * 1e6 / static_cast<double>(flags.back() - flags.front());
        EXPECT_NEAR(measured, c.hz, c.hz * 0.02) << c.hz << " Hz";
        double span = static_cast<double>(samples.back().microseconds - samples.front().microseconds);
        EXPECT_NEAR(static_cast<double>(flags.size()), span * c.hz / 1e6, 1.0 + span * c.hz / 1e6 * 0.02) << c.hz << " Hz";
    }
}
