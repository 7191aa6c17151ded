// The machine file: what it holds, how it refuses damage, and the chip's
// clock running on between runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <ctime>

#include "platform/term/chip_clock.h"
#include "platform/term/machine_file.h"

namespace {

using platform::sim::DiskCondition;
using platform::sim::Mc146818;
namespace cmos_reg = platform::cmos_reg;
using platform::sim::SimMachine;
using namespace platform::term;

// Microseconds in a second, in 64 bits: two days away are 172,800,000,000, more than 32 bits hold.
constexpr int64_t second = 1'000'000;

// A saved machine whose clock reads 12:30:00 on 20 December 1991, as a
// fresh chip's does, whatever the host's date.
MachineState half_past_twelve()
{
    // default_state takes its clock from the host, so the registers of an untouched chip replace
    // it. The saved time is still the host's; a test that measures time away sets its own.
    MachineState state = default_state();
    Mc146818 chip;
    for (int reg = 0; reg < cmos_reg::count; ++reg) state.registers[static_cast<size_t>(reg)] = chip.peek(reg);
    return state;
}

// Tells the registers that may differ between two states made a moment apart. Those up to the year
// take in the alarm registers, which lie between the time's.
bool is_clock_register(int reg) { return reg <= cmos_reg::year || reg == cmos_reg::century; }

TEST(MachineFile, StateSurvivesTheTextForm)
{
    // The values differ from a new machine's (typematic 1 11, enhanced keyboard, disk ok 0), so a
    // field that was dropped and filled in with its default would show.
    MachineState state = default_state();
    state.registers[0x20] = 0xA5;
    state.typematic_delay = 3;
    state.typematic_rate = 31;
    state.enhanced_keyboard = false;
    state.disk = DiskCondition::full;
    state.disk_free_bytes = 100;
    MachineState again = parse_state(format_state(state));
    EXPECT_EQ(again.registers, state.registers);
    EXPECT_EQ(again.saved_at_microseconds, state.saved_at_microseconds);
    EXPECT_EQ(again.typematic_rate, 31);
    EXPECT_FALSE(again.enhanced_keyboard);
    EXPECT_EQ(again.disk, DiskCondition::full);
    EXPECT_EQ(again.disk_free_bytes, 100u);
}

TEST(MachineFile, TheChipsSizeAndItsUpperBankSurviveTheTextForm)
{
    MachineState state = default_state();
    EXPECT_EQ(state.chip_size, 64) << "a new machine has the AT's chip";
    std::string at_chip = format_state(state);
    // The upper bank's rows are written only for the large chip; a 64-byte chip's text ends its
    // registers with the row at 30h.
    EXPECT_EQ(at_chip.find("cmos 40:"), std::string::npos);
    state.chip_size = 128;
    // 7Fh is the last register of the upper bank, so a text that stopped short of the end would
    // lose it.
    state.registers[0x7F] = 0x5A;
    MachineState again = parse_state(format_state(state));
    EXPECT_EQ(again.chip_size, 128);
    EXPECT_EQ(again.registers, state.registers);

    // A file from before the chip had a size is the AT's chip; the lines
    // must agree with the size.
    std::string without_size = at_chip;
    // Eight characters are "chip 64" and its line end, so the whole line goes and no blank one is
    // left in its place.
    without_size.erase(without_size.find("chip 64\n"), 8);
    EXPECT_EQ(parse_state(without_size).chip_size, 64);
    std::string large = format_state(state);
    // Three disagreements: a 64-byte chip with a row at 40h, a 128-byte chip without its row at
    // 70h, and a size of 96. The 49 characters taken after "cmos 40:" are sixteen bytes of a space
    // and two digits, and the line end.
    for (const std::string& text : {at_chip + "cmos 40:" + large.substr(large.find("cmos 40:") + 8, 49),
                                    large.substr(0, large.find("cmos 70:")) + large.substr(large.find("battery")),
                                    std::string(at_chip).replace(at_chip.find("chip 64"), 7, "chip 96")})
        EXPECT_THROW(parse_state(text), MachineFileError) << text;
}

TEST(MachineFile, ANewMachinesClockReadsTheHostsLocalTimeWithItsCentury)
{
    // The host's time on both sides of the call brackets the saved time, whichever second the call
    // falls in.
    std::time_t before = std::time(nullptr);
    MachineState state = default_state();
    std::time_t after = std::time(nullptr);
    Mc146818 chip;
    // The registers go into a chip so that read_chip_time can decode them as it would a running
    // machine's.
    for (int reg = 0; reg < cmos_reg::count; ++reg) chip.poke(reg, state.registers[static_cast<size_t>(reg)]);
    ChipTime time = read_chip_time(chip);
    EXPECT_TRUE(time.century_valid);
    EXPECT_GE(state.saved_at_microseconds, before * second);
    // The upper bound holds within one and the same second only because the saved time is a whole
    // second, without a fraction.
    EXPECT_LE(state.saved_at_microseconds, after * second);
    // The expected date comes from the state's own saved time, not from a new look at the host's
    // clock, so a second or a midnight passing meanwhile does no harm.
    auto saved = static_cast<std::time_t>(state.saved_at_microseconds / second);
    std::tm local{};
    ASSERT_TRUE(localtime_r(&saved, &local));
    EXPECT_EQ(time.year, local.tm_year + 1900);
    EXPECT_EQ(time.month, local.tm_mon + 1);
    EXPECT_EQ(time.day, local.tm_mday);
    // The host counts weekdays from Sunday as 0, the chip from Sunday as 1.
    EXPECT_EQ(time.weekday, local.tm_wday + 1);
    // Compared as seconds of the day: 12:30:00 would be 45,000 on both sides.
    EXPECT_EQ(time.hour * 3600 + time.minute * 60 + time.second, local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

TEST(MachineFile, DamageIsRefusedNeverMended)
{
    std::string good = format_state(default_state());
    // If the text to be replaced is not found, replace throws out_of_range, so a change of the
    // format ends the test instead of passing off the good text as a damaged one.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string damaged[] = {
        "",                                      // empty
        replaced("typematic 1 11", "typematic 4 11"), // out of range
        replaced("cmos 30:", "cmos 40:"),        // a register line missing, one out of place
        replaced("battery good", "battery good\nbattery good"),
        replaced("battery good", "battery dead"), // disagrees with register 0Dh
        replaced("keyboard enhanced", "keyboard enhanced extra"),
        replaced("disk ok 0", "disk wet 0"),
        good.substr(0, good.size() / 2), // cut short
    };
    // The text is shown on failure, as the cases have no names.
    for (const std::string& text : damaged) EXPECT_THROW(parse_state(text), MachineFileError) << text;
}

TEST(MachineFile, LoadCreatesAMissingFileAndNamesADamagedOne)
{
    auto directory = std::filesystem::temp_directory_path() / ("machine_file_test." + std::to_string(getpid()));
    // An earlier process with the same number may have left its directory behind.
    std::filesystem::remove_all(directory);
    // The directory "state" does not exist either, so loading must make it along with the file.
    auto path = directory / "state" / "machine";
    MachineState created = load_machine_file(path);
    EXPECT_TRUE(std::filesystem::exists(path));
    MachineState fresh = default_state();
    for (int reg = 0; reg < cmos_reg::count; ++reg) {
        // The clock may have moved on between the two calls of default_state; the other registers
        // must agree.
        if (is_clock_register(reg)) continue;
        EXPECT_EQ(created.registers[static_cast<size_t>(reg)], fresh.registers[static_cast<size_t>(reg)]) << reg;
    }
    std::ofstream(path) << "cmos 00: zz\n";
    try {
        (void)load_machine_file(path);
        ADD_FAILURE() << "a damaged file was accepted";
    } catch (const MachineFileError& error) {
        // The message must name the file, since the user has to find it to mend or remove it.
        EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos);
    }
    // Read back to show that the refusal did not put a new machine over the damaged text.
    std::ifstream still(path);
    std::stringstream text;
    text << still.rdbuf();
    EXPECT_EQ(text.str(), "cmos 00: zz\n"); // left for the user to look at
    std::filesystem::remove_all(directory);
}

TEST(MachineClock, TheChipRunsOnByTheWholeSecondsAwayAndKeepsTheFraction)
{
    MachineState saved = half_past_twelve(); // 12:30:00, BCD
    saved.saved_at_microseconds = 1000 * second;

    SimMachine machine;
    MachineClock clock;
    // 125.5 seconds away: 125 whole updates take 12:30:00 to 12:32:05, and the half second stays
    // in the chip's divider.
    clock.restore(saved, machine, 1000 * second + 125 * second + second / 2); // 2 min 5.5 s later
    EXPECT_EQ(machine.chip().peek(cmos_reg::minutes), 0x32);
    EXPECT_EQ(machine.chip().peek(cmos_reg::seconds), 0x05);

    machine.advance_microseconds(second / 2); // the half second left makes one more update
    EXPECT_EQ(machine.chip().peek(cmos_reg::seconds), 0x06);
    // The saved time follows the machine's virtual time from the moment of the restore: 1125.5 and
    // 0.5 seconds make 1126.
    EXPECT_EQ(clock.capture(machine).saved_at_microseconds, 1000 * second + 126 * second);
}

TEST(MachineClock, TheDaysAwaySetRegisterCsFlags)
{
    // 12:30:00 saved, the alarm at 03:00:00, back two days later: the
    // updates, the periodic rate and the alarm have all been passed.
    MachineState saved = half_past_twelve();
    saved.saved_at_microseconds = 1000 * second;
    // Cleared first, so that the flags found later were raised by the time away.
    saved.registers[cmos_reg::register_c] = 0;
    saved.registers[cmos_reg::seconds_alarm] = 0x00;
    saved.registers[cmos_reg::minutes_alarm] = 0x00;
    saved.registers[cmos_reg::hours_alarm] = 0x03;
    // With the alarm enabled in register B, its flag also raises the interrupt flag; the periodic
    // and update flags are not what this test enables.
    saved.registers[cmos_reg::register_b] |= cmos_reg::b_alarm_enable;
    SimMachine machine;
    MachineClock().restore(saved, machine, 1000 * second + 2 * 86'400 * second);
    EXPECT_EQ(machine.chip().peek(cmos_reg::register_c),
              cmos_reg::c_interrupt | cmos_reg::c_periodic | cmos_reg::c_alarm | cmos_reg::c_update_ended);
    // Two days on from the 20th, in BCD.
    EXPECT_EQ(machine.chip().peek(cmos_reg::day_of_month), 0x22);

    // Register B's SET bit holds the updates, so neither the update nor the alarm flag can come
    // up.
    saved.registers[cmos_reg::register_b] |= cmos_reg::b_set; // no updates: only the divider ran
    SimMachine frozen;
    MachineClock().restore(saved, frozen, 1000 * second + 2 * 86'400 * second);
    EXPECT_EQ(frozen.chip().peek(cmos_reg::register_c), cmos_reg::c_periodic);
}

TEST(MachineClock, AStoppedChipOrAClockPutBackDoesNotMove)
{
    MachineState saved = half_past_twelve();
    saved.saved_at_microseconds = 1000 * second;
    SimMachine backwards;
    // Now is 10 s and the save was at 1000 s, so the time away is negative: the clock stays where
    // it was instead of running back or taking a huge span.
    MachineClock().restore(saved, backwards, 10 * second);
    EXPECT_EQ(backwards.chip().peek(cmos_reg::seconds), 0x00);

    saved.registers[cmos_reg::register_b] |= cmos_reg::b_set;
    SimMachine frozen;
    // 1000 seconds away would make it 12:46:40 if the chip ran; with SET it still shows 30
    // minutes.
    MachineClock().restore(saved, frozen, 2000 * second);
    EXPECT_EQ(frozen.chip().peek(cmos_reg::minutes), 0x30);
}

// A run that changed nothing but the time leaves the file alone: the next
// start gives the same machine from the old file as from a new one.
TEST(MachineClock, OnlyAChangeBeyondThePassingOfTimeCounts)
{
    // The last field says whether the run must count as a change that needs saving.
    struct Case {
        const char* what;
        std::function<void(SimMachine&)> run;
        bool changed;
    } cases[] = {
        {"time alone, across a minute", [](SimMachine& m) { m.advance_microseconds(75 * second); }, false},
        {"register C read, its flags cleared",
         [](SimMachine& m) {
             // Three seconds raise the flags first, so that the read has something to clear.
             m.advance_microseconds(3 * second);
             // Through the ports, as a program does it: reading register C on the chip clears its
             // flags. Catching up raises them again, so their loss is no change.
             m.write_port(0x70, cmos_reg::register_c);
             (void)m.read_port(0x71);
         },
         false},
        {"a CMOS byte written", [](SimMachine& m) { m.chip().poke(0x20, 0x5A); }, true},
        {"the clock set", [](SimMachine& m) { m.chip().poke(cmos_reg::hours, 0x07); }, true},
        {"updates held across a second",
         [](SimMachine& m) {
             // Register B ends as it began, but the clock has missed updates and now lags behind
             // the time that passed, which an old file could not reproduce.
             m.chip().poke(cmos_reg::register_b, m.chip().peek(cmos_reg::register_b) | cmos_reg::b_set);
             m.advance_microseconds(2 * second);
             m.chip().poke(cmos_reg::register_b, m.chip().peek(cmos_reg::register_b) & ~cmos_reg::b_set);
         },
         true},
        {"the battery failed", [](SimMachine& m) { m.chip().set_battery(false); }, true},
        {"the typematic setting", [](SimMachine& m) { m.set_typematic(3, 31); }, true},
        {"the keyboard", [](SimMachine& m) { m.keyboard().set_enhanced(false); }, true},
        {"the disk", [](SimMachine& m) { m.disk().set_condition(DiskCondition::full, 10); }, true},
    };
    for (const Case& c : cases) {
        MachineState saved = half_past_twelve();
        saved.saved_at_microseconds = 1000 * second;
        SimMachine machine;
        MachineClock clock;
        // The third of a second puts the restore between two updates, so the comparison must allow
        // for the fraction too. Time alone then runs from 12:30:30 across the minute to 12:31:45.
        clock.restore(saved, machine, 1000 * second + 30 * second + second / 3);
        c.run(machine);
        EXPECT_EQ(clock.changed(machine), c.changed) << c.what;
    }

    // A catch-up cut short must be saved, or every later start cuts it again.
    MachineState long_ago = half_past_twelve();
    long_ago.saved_at_microseconds = 0;
    SimMachine machine;
    MachineClock clock;
    // Ten seconds more than the catch-up covers, so the clock ends up behind and differs from what
    // the old file's time would call for.
    clock.restore(long_ago, machine, (MachineClock::catch_up_limit_seconds + 10) * second);
    EXPECT_TRUE(clock.changed(machine));
}

TEST(MachineFile, WhatIsNoPlainFileOrFarTooLongIsRefusedNotWaitedOn)
{
    auto directory = std::filesystem::temp_directory_path() / ("machine_file_test.odd." + std::to_string(getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    // Gives the message of the refusal, or "accepted", so that one comparison covers both
    // outcomes.
    auto refusal = [](const std::filesystem::path& path) {
        try {
            (void)load_machine_file(path);
        } catch (const MachineFileError& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    auto fifo = directory / "fifo";
    // Opening a FIFO for reading normally waits for a writer, and there is none here: a loader
    // that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_NE(refusal(fifo).find("it is a FIFO, not a regular file"), std::string::npos) << refusal(fifo);
    EXPECT_THROW(save_machine_file(fifo, half_past_twelve()), MachineFileError);
    // Saving must not put a regular file in the FIFO's place.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_NE(refusal(directory).find("it is a directory"), std::string::npos);

    // Comments may make a file long; it is read whole, however long...
    auto longer = directory / "long";
    std::string comments;
    // 2000 lines of 51 characters, about 100 KB before the first line that counts.
    for (int line = 0; line < 2000; ++line) comments += "# a line of the user's own notes, kept as they are\n";
    std::ofstream(longer) << comments << format_state(half_past_twelve());
    EXPECT_EQ(refusal(longer), "accepted");
    // ...unless far beyond any machine file: then it says so.
    std::ofstream(longer) << std::string(2 << 20, '#') << '\n' << format_state(half_past_twelve());
    // The two million characters are one comment line before a good state, so only the size can be
    // the reason for the refusal.
    EXPECT_NE(refusal(longer).find("too large"), std::string::npos) << refusal(longer);
    std::filesystem::remove_all(directory);
}

} // namespace

namespace {

// A directory of the test's own under the temporary directory, gone at the end.
struct Scratch {
    std::filesystem::path directory;
    // The test's name and the process number keep tests, and test runs side by side, out of each
    // other's directories.
    explicit Scratch(const std::string& name)
        : directory(std::filesystem::temp_directory_path() / ("machine_file_test." + name + "." + std::to_string(getpid())))
    {
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
    }
    // Runs also when a failed ASSERT leaves the test early.
    ~Scratch() { std::filesystem::remove_all(directory); }
};

// A file that cannot be opened gives an empty string.
std::string text_of(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    // Directory order is unspecified, so the names are sorted before they are compared with a
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

MachineState changed_state()
{
    MachineState state = default_state();
    // 31 is not the default rate, so the rate alone tells whether this state or the default one is
    // in the file.
    state.typematic_rate = 31;
    return state;
}

} // namespace

TEST(MachineFile, ASymbolicLinkIsWrittenThroughAndKept)
{
    Scratch scratch("link");
    std::filesystem::create_directories(scratch.directory / "real" / "deeper");
    std::filesystem::create_directories(scratch.directory / "links");
    auto target = scratch.directory / "real" / "deeper" / "machine";
    save_machine_file(target, default_state());
    ::chmod(target.c_str(), 0600);
    // A link to a link, the second one relative to its own directory.
    auto inner = scratch.directory / "real" / "inner";
    // Relative to the directory "real" that holds the link, not to the working directory or to
    // "links", from where it is reached.
    std::filesystem::create_symlink("deeper/machine", inner);
    auto link = scratch.directory / "links" / "machine";
    std::filesystem::create_symlink(inner, link);
    EXPECT_EQ(machine_file_target(link), inner.parent_path() / "deeper/machine");
    save_machine_file(link, changed_state());
    // A save that renamed its temporary onto the given path would replace the link itself and
    // leave the target with its old contents.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_symlink(inner));
    EXPECT_EQ(parse_state(text_of(target)).typematic_rate, 31);
    EXPECT_EQ(load_machine_file(link).typematic_rate, 31);
    // The mode set on the target before the save must carry over to the new contents.
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all, std::filesystem::perms(0600));
    // Neither the target's directory nor the link's may keep a temporary or a lock file after the
    // save.
    EXPECT_EQ(names_in(scratch.directory / "real" / "deeper"), std::vector<std::string>{"machine"});
    EXPECT_EQ(names_in(scratch.directory / "links"), std::vector<std::string>{"machine"});
    // A dangling link: the machine is made where it points.
    auto dangling = scratch.directory / "links" / "fresh";
    std::filesystem::create_symlink(scratch.directory / "real" / "fresh", dangling);
    (void)load_machine_file(dangling);
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch.directory / "real" / "fresh"));
    // A loop is named, not followed for ever.
    std::filesystem::create_symlink("loop", scratch.directory / "loop");
    EXPECT_THROW(save_machine_file(scratch.directory / "loop", default_state()), MachineFileError);
}

// The mode bits decide, for root as for anyone else.
TEST(MachineFile, AReadOnlyFileIsRefusedAndKept)
{
    Scratch scratch("read-only");
    auto path = scratch.directory / "machine";
    save_machine_file(path, default_state());
    std::string before = text_of(path);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    try {
        // The directory is still writable, so a rename over the file would succeed; the refusal
        // has to come from looking at the file's own mode.
        save_machine_file(path, changed_state());
        ADD_FAILURE() << "a read-only machine file was replaced";
    } catch (const MachineFileError& error) {
        std::string what = error.what();
        EXPECT_NE(what.find(path.string() + " is read-only"), std::string::npos) << what;
        // The message is to fit on one line.
        EXPECT_EQ(what.find('\n'), std::string::npos);
    }
    EXPECT_EQ(text_of(path), before);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask leaves the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    EXPECT_EQ(names_in(scratch.directory), std::vector<std::string>{"machine"});
    EXPECT_EQ(load_machine_file(path).typematic_rate, default_state().typematic_rate); // still read as ever
}

TEST(MachineFile, TemporariesOfEndedSavesAreTakenAwayByTheNext)
{
    Scratch scratch("temporaries");
    auto path = scratch.directory / "machine";
    save_machine_file(path, default_state());
    // A save killed with SIGKILL halfway through writing its temporary.
    pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        // The name is the machine file's with ".new." and the writer's process number. The stream
        // is closed at the end of the statement, so the text is on disk before the child pauses.
        std::ofstream(path.string() + ".new." + std::to_string(::getpid())) << "cmos 00: half";
        ::pause();
        ::_exit(0);
    }
    auto killed_temporary = path.string() + ".new." + std::to_string(killed);
    // Waits up to 5 seconds, 500 times 10 ms, for the child to make its file.
    for (int wait = 0; wait < 500 && !std::filesystem::exists(killed_temporary); ++wait) ::usleep(10'000);
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    // Until it is waited for, a killed child keeps its process number, and the save could take it
    // for a live one.
    ASSERT_EQ(::waitpid(killed, nullptr, 0), killed);
    // One of a live process (this one's parent) made just now: a save that may be under way.
    auto live_temporary = path.string() + ".new." + std::to_string(::getppid());
    std::ofstream(live_temporary) << "under way";
    // One of a live process number but from long ago: its number was given again.
    auto old_temporary = path.string() + ".new.1";
    std::ofstream(old_temporary) << "old";
    // Process 1 is always there, so only the file's age, two hours, can show that no save is under
    // way.
    std::filesystem::last_write_time(old_temporary, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    // Names that are no temporary of this file.
    for (const char* other : {"machine.new.", "machine.new.12x", "other.new.1", "machine.lock"})
        std::ofstream(scratch.directory / other) << "not a temporary";

    save_machine_file(path, changed_state());
    // Gone are the temporaries of the killed child and of process 1. The live process's fresh one
    // stays, as do the names without a plain number at the end or of another file.
    std::vector<std::string> kept = {"machine", "machine.lock", "machine.new.", "machine.new.12x",
                                     live_temporary.substr(live_temporary.rfind('/') + 1), "other.new.1"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(scratch.directory), kept);
    EXPECT_EQ(load_machine_file(path).typematic_rate, 31);
}
