// The shipped CFGVAULT.EXE and CFGWATCH.EXE on the faithful chip, against
// their host builds: the chip traffic must be the same bytes on the same
// ports, and the update hold must keep to the chip.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/support/sim_harness.h"
#include "vault/cfgvault.h"
#include "watch/cfgwatch.h"

using kit_test::MachineKind;
using kit_test::Program;
using kit_test::Scenario;
using platform::sim::SimMachine;
using platform::sim::TraceEntry;
namespace keystroke = platform::sim::keystroke;

namespace {

const Program cfgvault_program{"CFGVAULT", [](platform::Machine& m) { cfgvault::run(m); }};
const Program cfgwatch_program{"CFGWATCH", [](platform::Machine& m) { cfgwatch::run(m); }};
constexpr uint32_t title_ticks = 55;
constexpr uint16_t index_port = 0x70;
constexpr uint16_t data_port = 0x71;
// What a timer or keyboard interrupt may touch while the hold stands.
const std::set<uint16_t> interrupt_ports = {0x20, 0x60, 0x61};

struct Access {
    bool write;
    uint16_t port;
    uint8_t value;
    bool operator==(const Access&) const = default;
};

std::vector<Access> chip_accesses(const SimMachine& m)
{
    std::vector<Access> accesses;
    for (const TraceEntry& e : m.probe().trace())
        if (e.port == index_port || e.port == data_port)
            accesses.push_back(Access{e.kind == TraceEntry::Kind::port_write, e.port, e.value});
    return accesses;
}

// Where register B is written: the hold's SET and its write-back.
std::vector<size_t> register_b_writes(const std::vector<TraceEntry>& trace)
{
    std::vector<size_t> at;
    for (size_t i = 1; i < trace.size(); ++i)
        if (trace[i - 1].kind == TraceEntry::Kind::port_write && trace[i - 1].port == index_port &&
            trace[i - 1].value == 0x0B && trace[i].kind == TraceEntry::Kind::port_write && trace[i].port == data_port)
            at.push_back(i);
    return at;
}

// Save with the update in progress for the first three reads of register A.
void stage_save(Scenario& s)
{
    s.machine.chip().poke(0x0B, 0x02);
    s.machine.probe().stage_update_in_progress(3);
    s.type("2");
    s.at(title_ticks + 20, [](SimMachine& m) { m.keyboard().press_key(keystroke::enter); });
    s.at(title_ticks + 30, [](SimMachine& m) { m.keyboard().press_key(keystroke::for_character('5').value()); });
}

void stage_clock_setting(Scenario& s) { s.type("4").type("23:59:59\r12/31/99\r").type(keystroke::enter).type("5"); }

} // namespace

TEST(CfgvaultExe, SaveHoldsTheChipExactlyAsTheHostBuildDoes)
{
    Scenario host(MachineKind::host), dos(MachineKind::dos);
    for (Scenario* s : {&host, &dos}) {
        stage_save(*s);
        EXPECT_EQ(s->run(cfgvault_program), 0);
    }
    EXPECT_EQ(chip_accesses(dos.machine), chip_accesses(host.machine));

    // Register A is read until its update bit is clear, then B, then SET.
    std::vector<Access> accesses = chip_accesses(dos.machine);
    std::vector<Access> hold;
    for (int read = 0; read < 4; ++read) {
        hold.push_back({true, index_port, 0x0A});
        hold.push_back({false, data_port, static_cast<uint8_t>(read < 3 ? 0xA6 : 0x26)});
    }
    ASSERT_GE(accesses.size(), hold.size());
    EXPECT_EQ(std::vector<Access>(accesses.begin(), accesses.begin() + static_cast<long>(hold.size())), hold);

    // From SET to the write-back: the 64 reads and nothing else at the chip.
    const auto& trace = dos.machine.probe().trace();
    std::vector<size_t> b = register_b_writes(trace);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(trace[b[0]].value, 0x82);
    EXPECT_EQ(trace[b[1]].value, 0x02);
    int reads = 0;
    for (size_t i = b[0] + 1; i + 1 < b[1]; ++i) {
        const TraceEntry& e = trace[i];
        ASSERT_TRUE(e.kind == TraceEntry::Kind::port_read || e.kind == TraceEntry::Kind::port_write) << "entry " << i;
        if (interrupt_ports.count(e.port)) continue;
        if (e.kind == TraceEntry::Kind::port_write) {
            ASSERT_EQ(e.port, index_port) << "entry " << i;
            EXPECT_EQ(e.value, reads) << "entry " << i;
        } else {
            ASSERT_EQ(e.port, data_port) << "entry " << i;
            ++reads;
        }
    }
    EXPECT_EQ(reads, 64);
}

TEST(CfgvaultExe, ClockSettingWritesTheChipInTheHostBuildsOrder)
{
    Scenario host(MachineKind::host), dos(MachineKind::dos);
    for (Scenario* s : {&host, &dos}) {
        stage_clock_setting(*s);
        EXPECT_EQ(s->run(cfgvault_program), 0);
    }
    auto writes = [](const SimMachine& m) {
        std::vector<Access> only;
        for (const Access& a : chip_accesses(m))
            if (a.write) only.push_back(a);
        return only;
    };
    std::vector<Access> dos_writes = writes(dos.machine);
    EXPECT_EQ(dos_writes, writes(host.machine));
    std::vector<size_t> b = register_b_writes(dos.machine.probe().trace());
    ASSERT_GE(b.size(), 2u);
    EXPECT_EQ(dos.machine.probe().trace()[b.front()].value & 0x80, 0x80);
    EXPECT_EQ(dos.machine.chip().peek(0x04), 0x23);
    EXPECT_EQ(dos.machine.chip().peek(0x09), 0x99);
}

// The save's hold meets the chip's own update cycle: started 100 us before
// the time registers change (UIP already up), it polls register A until UIP
// falls and reads the new second throughout; started anywhere else it reads
// A once.
TEST(CfgvaultExe, SaveStartedDuringTheUpdateCyclePollsUntilItEndsAndReadsOneTime)
{
    struct Case {
        const char* what;
        uint64_t before_update; // microseconds from the hold's first access to the seconds' change
        bool polls;
        uint8_t seconds; // in the saved image
    } cases[] = {
        {"100 us before the update", 100, true, 0x18},
        {"half a second before", 500'000, false, 0x17},
    };
    for (const Case& c : cases) {
        Scenario s(MachineKind::dos);
        s.type("2");
        s.at(title_ticks + 20, [](SimMachine& m) { m.keyboard().press_key(keystroke::enter); });
        s.at(title_ticks + 30, [](SimMachine& m) { m.keyboard().press_key(keystroke::for_character('5').value()); });
        bool placed = false;
        s.machine.probe().port_write_observer = [&](SimMachine& m, uint16_t port, uint8_t value) {
            if (placed || port != index_port || value != 0x0A) return;
            placed = true;
            m.chip().poke(0x00, 0x17);
            m.chip().run_for(m.chip().microseconds_to_update() - c.before_update);
        };
        EXPECT_EQ(s.run(cfgvault_program), 0) << c.what;
        ASSERT_TRUE(placed) << c.what;
        std::vector<Access> accesses = chip_accesses(s.machine);
        size_t polls = 0;
        while (2 * polls + 1 < accesses.size() && accesses[2 * polls] == Access{true, index_port, 0x0A}) ++polls;
        ASSERT_GE(polls, 1u) << c.what;
        for (size_t poll = 0; poll < polls; ++poll)
            EXPECT_EQ(accesses[2 * poll + 1], (Access{false, data_port, static_cast<uint8_t>(poll + 1 < polls ? 0xA6 : 0x26)}))
                << c.what << ", poll " << poll;
        if (c.polls) EXPECT_GT(polls, 1u) << c.what;
        else EXPECT_EQ(polls, 1u) << c.what;
        std::string image = s.read_file("CONF.SAV");
        EXPECT_EQ(image.substr(0, image.find('\r')), std::to_string(c.seconds)) << c.what;
        std::printf("%s: register A read %zu times\n", c.what, polls);
    }
}
