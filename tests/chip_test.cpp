/*
 * Runs the register chip code against a simulated machine and checks both ends: what the registers
 * hold afterwards, through peek, and which port accesses got them there, through the trace and
 * chip_hold_of. A hold is a pair of calls: hold_start returns register B as it was, and hold_end
 * needs that value back.
 */
#include <gtest/gtest.h>

#include "cmos/chip.h"
#include "tests/support/chip_hold.h"
#include "tests/support/sim_harness.h"

using kit_test::Scenario;
using Kind = platform::sim::TraceEntry::Kind;
namespace cmos_reg = platform::cmos_reg;


TEST(Chip, HoldSetsBitSevenOfRegisterBAndPutsTheKeptValueBack)
{
    for (int kept : {0x02, 0x80, 0x81, 0xC6, 0xFF}) {
        Scenario s;
        s.machine.chip().poke(cmos_reg::register_b, static_cast<uint8_t>(kept));
        cmos::Chip chip(s.machine);
        // The chip clears UIE (bit 4) whenever SET is written with it.
        auto held = [](int b) { return b & 0x80 ? b & ~0x10 : b; };
        EXPECT_EQ(chip.hold_start(), kept);
        EXPECT_EQ(s.machine.chip().peek(cmos_reg::register_b), held(kept | 0x80));
        chip.hold_end(static_cast<uint8_t>(kept));
        EXPECT_EQ(s.machine.chip().peek(cmos_reg::register_b), held(kept));
        kit_test::ChipHold hold = kit_test::chip_hold_of(s.machine);
        EXPECT_EQ(hold.holds, 1) << kept;
        EXPECT_EQ(hold.a_reads_before, 1) << kept;
        // These two compare without held() because they expect the full value: for a kept FFh they
        // want FFh, while peek above finds EFh, bit 4 having been cleared.
        EXPECT_EQ(hold.b_held, kept | 0x80) << kept;
        EXPECT_EQ(hold.b_after, kept) << kept;
        EXPECT_TRUE(hold.read.empty() && hold.written.empty() && hold.touched_outside.empty()) << kept;
    }
}

TEST(Chip, HoldWaitsForTheUpdateToEndAndGivesUpOnAChipThatNeverEndsIt)
{
    Scenario s;
    s.machine.probe().stage_update_in_progress(3);
    cmos::Chip chip(s.machine);
    (void)chip.hold_start();
    EXPECT_EQ(kit_test::chip_hold_of(s.machine).a_reads_before, 4); // three busy, one clear

    Scenario stuck;
    stuck.machine.probe().stick_update_in_progress(true);
    cmos::Chip stuck_chip(stuck.machine);
    uint8_t kept = stuck_chip.hold_start(); // returns: the wait is bounded
    // Register B now has bit 7 set, so masking with 7Fh recovers the earlier value. This works
    // only because the bit was clear at the start.
    EXPECT_EQ(kept, stuck.machine.chip().peek(cmos_reg::register_b) & 0x7F);
    EXPECT_EQ(kit_test::chip_hold_of(stuck.machine).a_reads_before, static_cast<int>(cmos::update_wait_bound_reads));
}

TEST(Chip, OnlyTheLowBytesReachThePorts)
{
    Scenario s;
    cmos::Chip chip(s.machine);
    chip.write(0x20, 256);
    chip.write(0x21, -1);
    chip.write(0x22 + 0x100, 7); // register number 122h is 22h
    chip.read(0x3F);
    EXPECT_EQ(s.machine.chip().peek(0x20), 0x00);
    EXPECT_EQ(s.machine.chip().peek(0x21), 0xFF);
    EXPECT_EQ(s.machine.chip().peek(0x22), 7);
    // Port 70h takes the register number in its low seven bits; on an AT its bit 7 masks the NMI,
    // so no access may set it.
    for (const auto& entry : s.machine.probe().trace()) {
        if (entry.port == 0x70) {
            EXPECT_EQ(entry.value & 0x80, 0);
        }
    }
}

TEST(Chip, ImageHoldsTheKeptBInEntryEleven)
{
    Scenario s;
    s.machine.chip().poke(cmos_reg::register_b, 0x02);
    s.machine.chip().poke(0x30, 0x55);
    cmos::RegisterImage image = cmos::Chip(s.machine).read_image();
    EXPECT_EQ(image[cmos_reg::register_b], 0x02); // not the 82h that the hold made it
    EXPECT_EQ(image[0x30], 0x55);
    EXPECT_EQ(s.machine.chip().peek(cmos_reg::register_b), 0x02);
}
