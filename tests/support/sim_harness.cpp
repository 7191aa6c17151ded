/*
 * Runs a program on the simulated machine with scripted keys and actions, and reads back its
 * screen and files. Tests fill two queues before run: timed_ goes by tick, typed_ by turn,
 * whenever the keyboard buffer is empty. idle moves the clock on and serves both. run calls the
 * host function or executes the .EXE on the simulated processor, and takes the exit code from the
 * ProgramEnd exception. The machine's disk is a temporary directory that lasts as long as the
 * Scenario.
 */
#include "tests/support/sim_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/cpu/runner.h"
#include "platform/term/cp437.h"

namespace kit_test {

namespace {

std::filesystem::path fresh_directory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kit-test-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so pattern is the finished path
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    return pattern;
}

} // namespace

// directory_ is read back from the machine, so the machine has to be constructed first.
Scenario::Scenario(MachineKind kind) : machine(fresh_directory()), directory_(machine.disk().directory()), kind_(kind)
{
    machine.set_driver(this);
    (void)machine.probe(); // from the start, so that it sees the whole run
}

Scenario::~Scenario()
{
    // The runner works on this machine, so it goes while the machine still stands.
    runner_.reset();
    // With an error code remove_all reports a failure there instead of throwing out of a
    // destructor.
    std::error_code error;
    std::filesystem::remove_all(directory_, error);
}

Scenario& Scenario::key_at(uint32_t tick, platform::KeystrokeWord word)
{
    return at(tick, [word](SimMachine& m) { m.keyboard().press_key(word); });
}

Scenario& Scenario::key_alone_at(uint32_t tick)
{
    return at(tick, [](SimMachine& m) { m.keyboard().press_key_alone(); });
}

Scenario& Scenario::when_taken(std::function<void(SimMachine&)> action)
{
    // The action takes a turn like a key, so it runs only after the key before it has left the
    // buffer, and the next key waits for a later idle call.
    typed_.push_back(Typed{false, 0, std::move(action)});
    return *this;
}

Scenario& Scenario::at(uint32_t tick, std::function<void(SimMachine&)> action)
{
    timed_.push_back(Timed{tick, std::move(action)});
    // Calls may come in any tick order; those for the same tick keep the order in which they were
    // made.
    std::stable_sort(timed_.begin(), timed_.end(), [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
    return *this;
}

Scenario& Scenario::type(std::string_view characters)
{
    for (char c : characters) {
        platform::KeystrokeWord word = c == '\r' ? platform::sim::keystroke::enter
                                       : c == '\b' ? platform::sim::keystroke::backspace
                                                   : platform::sim::keystroke::for_character(c).value();
        typed_.push_back(Typed{false, word, {}});
    }
    return *this;
}

Scenario& Scenario::type(platform::KeystrokeWord word)
{
    typed_.push_back(Typed{false, word, {}});
    return *this;
}

Scenario& Scenario::type_alone()
{
    typed_.push_back(Typed{true, 0, {}});
    return *this;
}

void Scenario::idle(SimMachine& m)
{
    m.advance_ticks(1);
    uint32_t now = ++elapsed_ticks_;
    while (!timed_.empty() && timed_.front().tick <= now) {
        // Taken out of the queue before it runs, because an action may itself call at() and move
        // the elements.
        auto action = std::move(timed_.front().action);
        timed_.erase(timed_.begin());
        action(m);
    }
    // One entry at most is served in each call, and only into an empty buffer, so typed keys never
    // pile up ahead of the program.
    if (!typed_.empty() && m.keyboard().buffered_keystrokes() == 0 && (!typed_any_ || now > last_typed_tick_)) {
        Typed next = typed_.front();
        typed_.pop_front();
        if (next.action)
            next.action(m);
        else if (next.alone)
            m.keyboard().press_key_alone();
        else
            m.keyboard().press_key(next.word);
        last_typed_tick_ = now;
        typed_any_ = true;
    }
    // With a limit of 60000 this throws at tick 60001. run has no handler for Hang, and a program
    // that never idles does not get here.
    if (now > limit_) throw Hang{now};
}

int Scenario::run(const std::function<void(platform::Machine&)>& program)
{
    if (kind_ == MachineKind::dos)
        throw std::logic_error("this scenario calls the host build's own functions: it cannot run on the DOS machine");
    try {
        program(machine);
    } catch (const platform::sim::ProgramEnd& end) {
        return end.exit_code;
    }
    return -1; // the program returned instead of ending
}

MachineKind scenario_machine()
{
#ifdef KIT_SCENARIO_MACHINE_DOS
    return MachineKind::dos;
#else
    return MachineKind::host;
#endif
}

std::filesystem::path dos_program(std::string_view name)
{
#ifdef KIT_DOS_PROGRAMS_DIR
    std::filesystem::path path = std::filesystem::path(KIT_DOS_PROGRAMS_DIR) / (std::string(name) + ".EXE");
#else
    std::filesystem::path path = std::filesystem::path(KIT_SOURCE_DIR) / "build/dos" / (std::string(name) + ".EXE");
#endif
    if (!std::filesystem::exists(path))
        throw std::runtime_error(path.string() + " is missing: build the DOS programs first (script/build-dos)");
    return path;
}

// Bounds that no scenario comes near: a program that neither ends nor idles
// is stopped rather than left to hang the test.
constexpr uint64_t dos_run_instruction_bound = 1'000'000'000;
// Turned into millionths of a second for the runner: 14,400 seconds become 14,400,000,000, which
// needs 64 bits.
constexpr uint64_t dos_run_simulated_seconds_bound = 4 * 3600;

int Scenario::run(const Program& program)
{
    if (kind_ == MachineKind::host) {
        try {
            program.host_entry(machine);
        } catch (const platform::sim::ProgramEnd& end) {
            return end.exit_code;
        }
        return -1; // the program returned instead of ending
    }
    // Each run gets a new runner, while the machine keeps its screen, disk and clock for the next
    // program.
    runner_ = std::make_unique<platform::cpu::Runner>(
        machine, platform::cpu::Limits{dos_run_instruction_bound, dos_run_simulated_seconds_bound * 1'000'000});
    runner_->load(dos_program(program.dos_name));
    try {
        runner_->run();
    } catch (const platform::sim::ProgramEnd& end) {
        // The saved vectors may be absent, so that is tested before they are compared. A failed
        // check is recorded and the exit code is still returned.
        EXPECT_TRUE(runner_->vectors_at_exit() && *runner_->vectors_at_exit() == runner_->vectors_at_start())
            << program.dos_name << " left an interrupt vector changed";
        EXPECT_EQ(machine.speaker().gate() & 0x03, 0) << program.dos_name << " left the speaker gate open";
        return end.exit_code;
    }
}

std::vector<std::string> fixture_lines(const std::string& path)
{
    std::ifstream in(std::string(KIT_SOURCE_DIR) + "/tests/fixtures/" + path);
    if (!in) throw std::runtime_error("no fixture " + path);
    std::vector<std::string> lines;
    // getline drops the LF but would keep a CR, so fixtures need plain LF line ends.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Scenario::row(int row) const { return platform::term::cp437_to_utf8(machine.text_page().row_text(row - 1)); }

std::string Scenario::trimmed_row(int row) const
{
    std::string text = machine.text_page().row_text(row - 1);
    // For a blank row the search gives npos, and adding 1 makes it 0, so the whole row is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return platform::term::cp437_to_utf8(text);
}

std::vector<std::string> Scenario::screen() const
{
    std::vector<std::string> rows;
    // Row 1 lands at index 0, so screen[2] in a test is the third row.
    for (int r = 1; r <= SimMachine::rows; ++r) rows.push_back(trimmed_row(r));
    return rows;
}

void Scenario::write_file(std::string_view name, std::string_view bytes) const
{
    // Binary mode keeps CR LF as given; an existing file is replaced.
    std::ofstream out(directory_ / std::string(name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Scenario::read_file(std::string_view name) const
{
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(directory_ / std::string(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace kit_test
