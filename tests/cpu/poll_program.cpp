/*
 * Builds a register-polling program as raw machine code, runs it as a file on the scenario's disk,
 * and pairs two records of the run: the times an observer notes at index writes, and the values in
 * the port trace.
 */
#include "tests/cpu/poll_program.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/cpu/runner.h"

namespace kit_test {

namespace {
constexpr uint16_t index_port = 0x70;
constexpr uint16_t data_port = 0x71;
} // namespace

std::vector<uint8_t> poll_program(std::initializer_list<uint8_t> registers, uint32_t rounds)
{
    std::vector<uint8_t> code = {0x66, 0xB9};
    // Low byte first, as the immediate of mov ecx is stored; 0 rounds would wrap at the first dec
    // and loop 2^32 times.
    for (int shift = 0; shift < 32; shift += 8) code.push_back(static_cast<uint8_t>(rounds >> shift));
    for (uint8_t reg : registers) code.insert(code.end(), {0xB0, reg, 0xE6, 0x70, 0xE4, 0x71});
    // The jump goes back over six bytes a register plus four for dec and jnz: two registers give
    // -16, F0h. A signed byte reaches -128, so at most 20 registers fit.
    code.insert(code.end(), {0x66, 0x49, 0x75, static_cast<uint8_t>(-static_cast<int>(registers.size() * 6 + 4))});
    code.insert(code.end(), {0xB8, 0x00, 0x4C, 0xCD, 0x21});
    return code;
}

std::vector<Sample> run_poll(Scenario& s, const std::vector<uint8_t>& program)
{
    using platform::sim::SimMachine;
    using platform::sim::TraceEntry;
    std::filesystem::path file = s.file("POLL.COM");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(program.data()), static_cast<std::streamsize>(program.size()));
    std::vector<uint64_t> index_times;
    s.machine.probe().port_write_observer = [&](SimMachine& m, uint16_t port, uint8_t) {
        if (port == index_port) index_times.push_back(m.microseconds());
    };
    // The nth index write in the trace must match the nth noted time, so earlier entries have to
    // go.
    s.machine.probe().clear_trace();
    platform::cpu::Runner runner(s.machine, {400'000'000, 30'000'000});
    runner.load(file);
    try {
        runner.run();
    } catch (const platform::sim::ProgramEnd& end) {
        EXPECT_EQ(end.exit_code, 0);
    }
    s.machine.probe().port_write_observer = nullptr;
    std::vector<Sample> samples;
    size_t written = 0;
    uint8_t reg = 0;
    for (const TraceEntry& e : s.machine.probe().trace()) {
        if (e.port == index_port && e.kind == TraceEntry::Kind::port_write) {
            reg = e.value;
            ++written;
        }
        if (e.port == data_port && e.kind == TraceEntry::Kind::port_read && written > 0 && written <= index_times.size())
            samples.push_back({index_times[written - 1], reg, e.value});
    }
    return samples;
}

} // namespace kit_test
