// A run for a user keeps no records, as nothing bounds them; a test sees the
// run from the moment it asks for the probe.
#include <gtest/gtest.h>

#include "platform/ports.h"
#include "platform/sim/sim_machine.h"

using platform::sim::SimMachine;
using platform::sim::TraceEntry;
namespace port = platform::port;

namespace {

// A tone of 5 ticks, a port write and a line of standard output.
void busy_run(SimMachine& m)
{
    m.start_tone(2983, 5); // 400 Hz
    m.write_port(port::cmos_index, 0x0A);
    (void)m.write_standard_output("text\r\n");
    m.advance_ticks(6);
}

} // namespace

TEST(Probe, RecordsNothingUntilAskedForAndAllOfTheRunAfter)
{
    SimMachine m;
    m.set_tick_count(100);
    busy_run(m);
    EXPECT_EQ(m.speaker().tones_started(), 1u) << "the front end's bell counts with no probe";
    const SimMachine& unwatched = m;
    EXPECT_TRUE(unwatched.probe().trace().empty());
    EXPECT_TRUE(unwatched.probe().tones().empty());

    platform::sim::Probe& probe = m.probe();
    EXPECT_TRUE(probe.trace().empty()) << "nothing of the run before it was kept";
    EXPECT_TRUE(probe.standard_output().empty());
    busy_run(m);
    ASSERT_EQ(probe.tones().size(), 1u);
    EXPECT_EQ(probe.tones()[0].frequency_hz, 400u);
    EXPECT_EQ(probe.tones()[0].start_tick, 106u);
    EXPECT_EQ(probe.tones()[0].end_tick, 111u);
    EXPECT_EQ(probe.standard_output(), "text\r\n");
    bool index_write = false;
    for (const TraceEntry& e : probe.trace())
        index_write |= e.kind == TraceEntry::Kind::port_write && e.port == port::cmos_index && e.value == 0x0A;
    EXPECT_TRUE(index_write);
}
