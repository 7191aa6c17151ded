// The interrupt controller as a program and the processor meet it: the
// lowest line wins, a line in service holds back itself and every line
// below it until the end of interrupt at port 20h, a higher line nests,
// and a line masked at port 21h waits, its request kept, until unmasked.
#include <gtest/gtest.h>

#include <optional>

#include "platform/ports.h"
#include "platform/sim/sim_machine.h"

using platform::sim::InterruptController;
using platform::sim::SimMachine;
namespace port = platform::port;
namespace port_value = platform::port_value;

namespace {

constexpr uint8_t timer = InterruptController::timer_line;
constexpr uint8_t keyboard = InterruptController::keyboard_line;

void end_of_interrupt(SimMachine& m) { m.write_port(port::interrupt_command, port_value::end_of_interrupt); }

} // namespace

TEST(InterruptController, TheLowestLineWinsAndHoldsTheOthersBackUntilItsEnd)
{
    SimMachine m;
    InterruptController& pic = m.interrupt_controller();
    pic.request(keyboard);
    pic.request(timer);
    EXPECT_EQ(pic.acknowledge(), std::optional<uint8_t>(timer));
    EXPECT_EQ(pic.acknowledge(), std::nullopt) << "the keyboard waits while the timer is in service";
    EXPECT_TRUE(pic.waiting());
    pic.request(timer);
    EXPECT_EQ(pic.acknowledge(), std::nullopt) << "nor does the timer interrupt itself";
    end_of_interrupt(m);
    EXPECT_EQ(pic.acknowledge(), std::optional<uint8_t>(timer)) << "the request made in service was kept";
    end_of_interrupt(m);
    EXPECT_EQ(pic.acknowledge(), std::optional<uint8_t>(keyboard));
    end_of_interrupt(m);
    EXPECT_FALSE(pic.waiting());
    EXPECT_EQ(pic.acknowledge(), std::nullopt);
}

TEST(InterruptController, AHigherLineNestsAndTheEndOfInterruptEndsTheHighestInService)
{
    SimMachine m;
    InterruptController& pic = m.interrupt_controller();
    pic.request(keyboard);
    ASSERT_EQ(pic.acknowledge(), std::optional<uint8_t>(keyboard));
    pic.request(timer);
    EXPECT_EQ(pic.acknowledge(), std::optional<uint8_t>(timer));
    end_of_interrupt(m);
    EXPECT_FALSE(pic.in_service(timer));
    EXPECT_TRUE(pic.in_service(keyboard));
    // An OCW3 (0Bh: read the in-service register) ends nothing.
    m.write_port(port::interrupt_command, 0x0B);
    EXPECT_TRUE(pic.in_service(keyboard));
    end_of_interrupt(m);
    EXPECT_FALSE(pic.in_service(keyboard));
}

TEST(InterruptController, AMaskedLineWaitsWithItsRequestKept)
{
    SimMachine m;
    InterruptController& pic = m.interrupt_controller();
    m.write_port(port::interrupt_mask, 0x01); // the timer masked
    EXPECT_EQ(m.read_port(port::interrupt_mask), 0x01);
    pic.request(timer);
    EXPECT_FALSE(pic.waiting());
    EXPECT_EQ(pic.acknowledge(), std::nullopt);
    pic.request(keyboard);
    EXPECT_EQ(pic.acknowledge(), std::optional<uint8_t>(keyboard)) << "a masked line does not hold back the lines below it";
    end_of_interrupt(m);
    EXPECT_TRUE(pic.requested(timer));
    m.write_port(port::interrupt_mask, 0x00);
    EXPECT_EQ(pic.acknowledge(), std::optional<uint8_t>(timer));
}
