/*
 * Keeps the simulated AT between runs as a text file and makes its clock seem to have run on
 * meanwhile. load_machine_file reads and checks the text into a MachineState, or makes and saves a
 * new one if there is no file; MachineClock::restore puts that state into the machine and catches
 * the chip up with the wall clock. After the run, changed() tells whether anything but the passing
 * of time altered the machine, and capture() takes the state that save_machine_file writes. A save
 * replaces the file by renaming a finished copy over it, so a failed write leaves the old one
 * whole.
 */
#include "platform/term/machine_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "platform/hex_digits.h"
#include "platform/sim/microseconds.h"
#include "platform/sim/owned_fd.h"
#include "platform/term/chip_clock.h"
#include "platform/term/printable.h"
#include "platform/term/whole_number.h"

namespace platform::term {

namespace {

constexpr auto second = static_cast<int64_t>(sim::microseconds_per_second); // the file's times are signed
constexpr int registers_per_line = 16;

struct DiskName {
    sim::DiskCondition condition;
    const char* name;
};
// Used in both directions, by format_state and parse_state, so a name changed here makes existing
// files with the old name unreadable.
constexpr DiskName disk_names[] = {
    {sim::DiskCondition::ok, "ok"},
    {sim::DiskCondition::write_protected, "protected"},
    {sim::DiskCondition::full, "full"},
    {sim::DiskCondition::not_ready, "notready"},
};

const char* disk_name(sim::DiskCondition condition)
{
    for (const DiskName& entry : disk_names)
        if (entry.condition == condition) return entry.name;
    return "ok";
}

std::string hex_byte(unsigned value)
{
    std::string text(2, '0');
    put_hex_digits(text.data() + 2, value, 2);
    return text;
}

[[noreturn]] void fault(int line, const std::string& what)
{
    throw MachineFileError(line ? "line " + std::to_string(line) + ": " + what : what);
}

std::string describe_errno() { return std::strerror(errno); }

// A machine file holds about 1 KB; a user's comments may make it longer,
// but nothing near this.
constexpr size_t machine_file_size_limit = 1 << 20;

// Has no name for a regular file, because the text goes into messages saying that the file is not
// one.
const char* file_kind(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "an unknown kind of file";
}

} // namespace

// The first usable setting wins: ATSIM_MACHINE names the file itself, XDG_STATE_HOME counts only
// as an absolute path, and HOME falls back on the user's password entry and then on the root
// directory. An empty variable counts as unset.
std::filesystem::path machine_file_path()
{
    if (const char* path = std::getenv("ATSIM_MACHINE"); path && *path) return path;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::filesystem::path(state) / "cfgkit" / "machine";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : "/";
    }
    return std::filesystem::path(home) / ".local" / "state" / "cfgkit" / "machine";
}

int64_t wall_clock_microseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

MachineState default_state()
{
    // A new machine's clock reads the host's local time, to the second it
    // holds: the chip's registers stand so at the whole second saved.
    int64_t now_seconds = wall_clock_microseconds() / second;
    sim::SimMachine machine;
    auto now = static_cast<std::time_t>(now_seconds);
    std::tm local{};
    // If the local time cannot be had, the chip keeps the time a new SimMachine starts with.
    if (::localtime_r(&now, &local)) write_chip_time(machine.chip(), local);
    // This clock was never restored and so knows no wall time; the saved-at time it gives is
    // replaced on the next line by the second the chip was set to.
    MachineState state = MachineClock().capture(machine);
    state.saved_at_microseconds = now_seconds * second;
    return state;
}

// Writes the entries parse_state accepts, and the two must be changed together.
std::string format_state(const MachineState& state)
{
    std::ostringstream out;
    out << "# The simulated AT of the kit's host programs: its CMOS RAM, keyboard and disk.\n"
           "# Every host program loads it at its start and writes it back when it changed the machine;\n"
           "# change it with atsim.\n";
    out << "chip " << state.chip_size << '\n';
    // A 64-byte chip gives 64 / 16 = 4 lines, cmos 00 to 30, and a 128-byte one 8 lines, up to
    // cmos 70.
    for (int line = 0; line < state.chip_size / registers_per_line; ++line) {
        out << "cmos " << hex_byte(static_cast<unsigned>(line * registers_per_line)) << ":";
        for (int n = 0; n < registers_per_line; ++n)
            out << ' ' << hex_byte(state.registers[static_cast<size_t>(line * registers_per_line + n)]);
        out << '\n';
    }
    out << "battery " << (state.battery_good ? "good" : "dead") << '\n';
    out << "saved-at " << state.saved_at_microseconds << '\n';
    out << "typematic " << int{state.typematic_delay} << ' ' << int{state.typematic_rate} << '\n';
    out << "keyboard " << (state.enhanced_keyboard ? "enhanced" : "basic") << '\n';
    out << "disk " << disk_name(state.disk) << ' ' << state.disk_free_bytes << '\n';
    return out.str();
}

// Takes the entries in any order but each at most once, and throws on the first fault. Whether
// entries are missing or contradict each other can only be judged after the last line, so those
// checks follow the loop.
MachineState parse_state(const std::string& text)
{
    MachineState state;
    std::istringstream in(text);
    std::string line;
    int line_number = 0;
    std::map<std::string, int> seen;
    while (std::getline(in, line)) {
        ++line_number;
        // A comment must have its # in the first column; after a blank the # would be read as an
        // unknown entry.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words_in(line);
        std::vector<std::string> words;
        for (std::string word; words_in >> word;) words.push_back(word);
        if (words.empty()) continue;
        const std::string& key = words[0];
        // The count includes the key itself, so the message names one less.
        auto expect = [&](size_t count) {
            if (words.size() != count) fault(line_number, "\"" + printable(key) + "\" wants " + std::to_string(count - 1) + " values");
        };
        std::string seen_key = key;
        if (key == "cmos") {
            expect(2 + registers_per_line);
            std::string offset = words[1];
            if (offset.empty() || offset.back() != ':') fault(line_number, "cmos offset must end in a colon");
            offset.pop_back();
            // The largest offset is 128 - 16 = 112, or 70h, and it must be a multiple of 16, so
            // the last register a line can fill is 112 + 15 = 127.
            auto first = whole_number(offset, 16, cmos_reg::count_with_upper_bank - registers_per_line);
            if (!first || *first % registers_per_line) fault(line_number, "bad cmos offset " + printable(words[1]));
            for (int n = 0; n < registers_per_line; ++n) {
                auto value = whole_number(words[static_cast<size_t>(2 + n)], 16, 0xFF);
                // The length is checked as well as the value, so 5 and 005 are refused where 05 is
                // meant.
                if (!value || words[static_cast<size_t>(2 + n)].size() != 2)
                    fault(line_number, "bad register byte " + printable(words[static_cast<size_t>(2 + n)]));
                state.registers[static_cast<size_t>(*first + static_cast<uint64_t>(n))] = static_cast<uint8_t>(*value);
            }
            // With the offset added, the lines count as separate entries, cmos00, cmos10 and so
            // on, and a repeated one is still caught.
            seen_key += offset;
        } else if (key == "chip") {
            expect(2);
            if (words[1] != "64" && words[1] != "128") fault(line_number, "chip is 64 or 128 (bytes)");
            state.chip_size = words[1] == "64" ? cmos_reg::count : cmos_reg::count_with_upper_bank;
        } else if (key == "battery") {
            expect(2);
            if (words[1] != "good" && words[1] != "dead") fault(line_number, "battery is good or dead");
            state.battery_good = words[1] == "good";
        } else if (key == "saved-at") {
            expect(2);
            auto value = whole_number(words[1], 10, INT64_MAX);
            if (!value) fault(line_number, "bad saved-at time " + printable(words[1]));
            state.saved_at_microseconds = static_cast<int64_t>(*value);
        } else if (key == "typematic") {
            expect(3);
            auto delay = whole_number(words[1], 10, 3);
            auto rate = whole_number(words[2], 10, 31);
            if (!delay || !rate) fault(line_number, "typematic wants a delay code 0-3 and a rate code 0-31");
            state.typematic_delay = static_cast<uint8_t>(*delay);
            state.typematic_rate = static_cast<uint8_t>(*rate);
        } else if (key == "keyboard") {
            expect(2);
            if (words[1] != "enhanced" && words[1] != "basic") fault(line_number, "keyboard is enhanced or basic");
            state.enhanced_keyboard = words[1] == "enhanced";
        } else if (key == "disk") {
            expect(3);
            bool known = false;
            for (const DiskName& entry : disk_names) {
                if (words[1] == entry.name) {
                    state.disk = entry.condition;
                    known = true;
                }
            }
            auto free_bytes = whole_number(words[2], 10, UINT32_MAX);
            if (!known || !free_bytes) fault(line_number, "disk wants ok, protected, full or notready and a byte count");
            state.disk_free_bytes = static_cast<uint32_t>(*free_bytes);
        } else {
            fault(line_number, "unknown entry \"" + printable(key) + "\"");
        }
        // The count is 0 the first time an entry is seen and 1 the second, which is the fault.
        if (seen[seen_key]++) fault(line_number, "\"" + printable(key) + "\" given twice");
    }
    // The chip entry is not required here, as a file may lack it.
    for (const char* key : {"cmos00", "cmos10", "cmos20", "cmos30", "battery", "saved-at", "typematic", "keyboard", "disk"})
        if (!seen.count(key)) fault(0, std::string("no \"") + key + "\" entry");
    // A file from before the chip had a size is the AT's 64-byte chip.
    bool large = state.chip_size == cmos_reg::count_with_upper_bank;
    for (const char* key : {"cmos40", "cmos50", "cmos60", "cmos70"}) {
        if (large && !seen.count(key)) fault(0, std::string("no \"") + key + "\" entry for the 128-byte chip");
        // Lines above the chip's size are refused rather than ignored, as the next save would not
        // write them and their bytes would be lost.
        if (!large && seen.count(key)) fault(0, std::string("\"") + key + "\" given for a 64-byte chip");
    }
    // The battery's state stands in the file twice, as a word and as a bit of register D. A file
    // edited by hand in only one place, say to dead with the bit still set, is refused.
    bool valid_bit = (state.registers[cmos_reg::register_d] & cmos_reg::d_valid_ram_and_time) != 0;
    if (valid_bit != state.battery_good)
        fault(0, "the battery is " + std::string(state.battery_good ? "good" : "dead") + " but register 0Dh bit 7 says otherwise");
    return state;
}

MachineState load_machine_file(const std::filesystem::path& path)
{
    auto unreadable = [&](const std::string& why) {
        return MachineFileError("cannot read the machine file " + path.string() + ": " + why);
    };
    // Whatever stands under the name is opened without waiting on it (a
    // FIFO would wait for a writer) and then must prove to be a plain file.
    sim::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        // Only a missing file leads to a new machine; any other failure is reported, so a file
        // that cannot be opened is never taken for an absent one. A symbolic link to nothing also
        // ends here, and the save then creates its target.
        if (errno != ENOENT) throw unreadable(describe_errno());
        MachineState state = default_state();
        // Saved at once, so that the new clock has a fixed start even if the run changes nothing.
        // If this fails, the load fails with it.
        save_machine_file(path, state);
        return state;
    }
    struct stat status {};
    // Asks about the open descriptor, not the name, so the file checked is the file read.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw unreadable(std::string("it is ") + file_kind(status.st_mode) + ", not a regular file");
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw unreadable(describe_errno());
        if (count == 0) break;
        text.append(buffer, static_cast<size_t>(count));
        // Checked after each block, so the text never grows more than one buffer beyond the limit.
        if (text.size() > machine_file_size_limit)
            throw MachineFileError("the machine file " + path.string() + " is too large to be one (more than " +
                                   std::to_string(machine_file_size_limit) +
                                   " bytes; it holds about 1 KB); repair it, or remove it to start again with a fresh machine");
    }
    fd.reset();
    try {
        return parse_state(text);
    } catch (const MachineFileError& error) {
        throw MachineFileError("the machine file " + path.string() + " is damaged (" + error.what() +
                               "); repair it, or remove it to start again with a fresh machine");
    }
}

// Follows the links step by step and stops at the first name that is no link, even if nothing
// exists there, so that a save can create it.
std::filesystem::path machine_file_target(const std::filesystem::path& path)
{
    constexpr int most_links = 40; // as the kernel follows at most
    std::filesystem::path at = path;
    for (int link = 0; link < most_links; ++link) {
        struct stat status {};
        if (::lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return at;
        std::error_code error;
        std::filesystem::path target = std::filesystem::read_symlink(at, error);
        if (error) return at;
        // A relative target counts from the link's own directory: /a/machine pointing to ../b/m
        // becomes /a/../b/m.
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    // A loop of links ends here when the bound is used up.
    throw MachineFileError("cannot use the machine file " + path.string() + ": too many levels of symbolic links");
}

namespace {

// A save that was killed leaves its temporary, FILE.new.PID, behind. The
// next save takes away those of a process that has ended, and any older
// than a save could take (their number may belong to a new process now);
// a concurrent save of the same file is kept out by the machine's lock.
void remove_stale_temporaries(const std::filesystem::path& target)
{
    constexpr auto stale_after = std::chrono::hours(1);
    std::string prefix = target.filename().string() + ".new.";
    std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        std::string name = entry.path().filename().string();
        // The name must go on after the prefix, and the rest must be a number, so a user's own
        // machine.new.bak is left alone.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        auto pid = whole_number(name.substr(prefix.size()), 10, INT32_MAX);
        // The caller is about to create the file with this process's number itself.
        if (!pid || static_cast<pid_t>(*pid) == getpid()) continue;
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        // Signal 0 only asks whether the process exists. A refusal for lack of rights means that
        // it does, so ESRCH alone counts as ended.
        bool ended = ::kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH;
        auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(status.st_mtime);
        if (ended || age > stale_after) (void)::unlink(entry.path().c_str());
    }
}

} // namespace

// All checks of the target come before the temporary is created, and the target's name changes
// hands only in the rename, after the new text is complete and on disk. Failures up to that point
// throw MachineFileError.
void save_machine_file(const std::filesystem::path& path, const MachineState& state)
{
    // Through a symbolic link the link's target is replaced, in its own
    // directory, and the link stays.
    std::filesystem::path target = machine_file_target(path);
    // Reads errno at the moment it is called, so the error is made before any cleanup that could
    // change errno, and thrown after it.
    auto failed = [&](const std::string& step) {
        return MachineFileError("cannot write the machine file " + path.string() + " (" + step + ": " + describe_errno() +
                                "); the old one is left as it was");
    };
    // The new file would take the place of a FIFO or a device standing
    // under the name; they are the user's, not the kit's, and stay.
    struct stat status {};
    bool exists = ::lstat(target.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode))
        throw MachineFileError("cannot write the machine file " + path.string() + ": it is " + file_kind(status.st_mode) +
                               ", not a regular file");
    // A file the user may not write is not replaced, though its directory
    // would allow it. Its mode bits count for root too, whom the kernel
    // lets write anything: a machine made read-only stays so.
    if (exists && (::access(target.c_str(), W_OK) != 0 || (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0))
        throw MachineFileError("the machine file " + path.string() +
                               " is read-only: the machine's changes are not saved and the file is left as it was");
    // A failure is not reported here, because creating the temporary then fails and gives the
    // reason.
    std::error_code ignored;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ignored);
    remove_stale_temporaries(target);
    // Stands in the target's own directory because a rename cannot cross file systems.
    std::string temporary = target.string() + ".new." + std::to_string(getpid());
    // A symbolic link under the temporary's name makes the open fail instead of being written
    // through. The mode 0644 matters for a first save; otherwise the old file's mode follows.
    sim::OwnedFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) throw failed("create " + temporary);
    std::string text = format_state(state);
    const char* at = text.data();
    size_t left = text.size();
    // A file the user made private with mode 0600 stays so. If the mode cannot be set, the save
    // fails before anything is written.
    bool written = !exists || ::fchmod(fd.get(), status.st_mode & 07777) == 0; // the new file keeps the old one's mode
    while (written && left > 0) {
        ssize_t count = ::write(fd.get(), at, left);
        if (count < 0 && errno == EINTR) continue;
        // A count of 0 is taken as a failure too, or the loop could go round for ever without
        // progress.
        if (count <= 0) {
            written = false;
            break;
        }
        at += count;
        left -= static_cast<size_t>(count);
    }
    // The data must be on disk before the rename, or a crash could leave the name pointing to an
    // incomplete file.
    if (!written || ::fsync(fd.get()) != 0) {
        MachineFileError error = failed("write " + temporary);
        fd.reset();
        ::unlink(temporary.c_str());
        throw error;
    }
    // Closing can report a write error late, so it must succeed before the old file is given up.
    if (!fd.close() || ::rename(temporary.c_str(), target.c_str()) != 0) {
        MachineFileError error = failed("replace");
        ::unlink(temporary.c_str());
        throw error;
    }
    // The rename itself must reach the disk too.
    std::string directory = target.has_parent_path() ? target.parent_path().string() : ".";
    // The result is not checked, as the new file already stands under the name.
    if (sim::OwnedFd directory_fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); directory_fd)
        (void)::fsync(directory_fd.get());
}

// Saved at 10.0 s and started at 13.4 s, the chip first runs 3 whole seconds, the base becomes
// 13.0 s, and the machine then advances the remaining 0.4 s. This keeps the machine's whole
// seconds in step with those of the wall clock, which capture() relies on.
void MachineClock::restore(const MachineState& state, sim::SimMachine& machine, int64_t now_microseconds)
{
    sim::Mc146818& chip = machine.chip();
    // The size comes first, as it decides which registers the loop below fills.
    chip.set_size(state.chip_size);
    for (int reg = 0; reg < state.chip_size; ++reg) chip.poke(reg, state.registers[static_cast<size_t>(reg)]);
    machine.keyboard().restore_typematic(state.typematic_delay, state.typematic_rate);
    machine.keyboard().set_enhanced(state.enhanced_keyboard);
    machine.disk().set_condition(state.disk, state.disk_free_bytes);

    // A clock set into the future by hand, or a wall clock put back, makes
    // the chip wait rather than run backwards.
    int64_t elapsed = std::max<int64_t>(0, now_microseconds - state.saved_at_microseconds);
    // Only the chip's catch-up is limited; the base below is always taken from the present time.
    int64_t whole_seconds = std::min(elapsed / second, catch_up_limit_seconds);
    int64_t fraction = elapsed % second;
    chip.run_for(static_cast<uint64_t>(whole_seconds * second));
    base_microseconds_ = now_microseconds - fraction;
    machine.advance_microseconds(static_cast<uint64_t>(fraction));
    restored_ = state;
    // Copied after the catch-up, together with the machine's time, so that changed() can run the
    // copy on from this very moment.
    chip_at_start_ = chip;
    machine_microseconds_at_start_ = machine.microseconds();
    caught_up_ = elapsed / second <= catch_up_limit_seconds;
}

// Time alone is no reason to save, since the next restore works it out again from the old saved-at
// time. The clock registers are therefore compared with a copy of the chip that has only run on,
// not with the values loaded.
bool MachineClock::changed(sim::SimMachine& machine) const
{
    // Cut short, the catch-up must be saved, or every later start would cut it again.
    if (!caught_up_) return true;
    // What the chip holds now had only time passed: the restored chip, run
    // on for as long as the machine has run since.
    sim::Mc146818 time_only = chip_at_start_;
    time_only.run_for(machine.microseconds() - machine_microseconds_at_start_);
    MachineState now = capture(machine);
    if (now.chip_size != time_only.size()) return true;
    // Register C is left out because its interrupt flags are cleared by being read, so it can
    // differ without any setting having changed.
    for (int reg = 0; reg < now.chip_size; ++reg)
        if (reg != cmos_reg::register_c && now.registers[static_cast<size_t>(reg)] != time_only.peek(reg)) return true;
    return now.battery_good != time_only.battery_good() || now.typematic_delay != restored_.typematic_delay ||
           now.typematic_rate != restored_.typematic_rate || now.enhanced_keyboard != restored_.enhanced_keyboard ||
           now.disk != restored_.disk || now.disk_free_bytes != restored_.disk_free_bytes;
}

// Needs a restore() before it for a meaningful saved-at time, as that sets the base. Registers
// beyond the chip's size keep the defaults of MachineState.
MachineState MachineClock::capture(sim::SimMachine& machine) const
{
    MachineState state;
    state.chip_size = machine.chip().size();
    for (int reg = 0; reg < state.chip_size; ++reg) state.registers[static_cast<size_t>(reg)] = machine.chip().peek(reg);
    state.battery_good = machine.chip().battery_good();
    // Cut to whole seconds, because the registers hold no fraction: with a base of 13.0 s and 2.7
    // s on the machine, the state is stamped 15.0 s, and the next restore makes up the rest.
    int64_t chip_seconds = static_cast<int64_t>(machine.microseconds()) / second;
    state.saved_at_microseconds = base_microseconds_ + chip_seconds * second;
    state.typematic_delay = machine.keyboard().typematic_delay();
    state.typematic_rate = machine.keyboard().typematic_rate();
    state.enhanced_keyboard = machine.keyboard().enhanced();
    state.disk = machine.disk().condition();
    state.disk_free_bytes = machine.disk().free_bytes();
    return state;
}

} // namespace platform::term
