#pragma once
// The simulated AT's persistent state: one small text file that every host
// program of the kit loads at its start and writes back at its end when the
// run changed the machine, so that the chip, the keyboard and the disk
// condition live on between runs as a real machine's would.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/sim/run_end.h"
#include "platform/sim/sim_machine.h"

namespace platform::term {

struct MachineState {
    // 64 bytes (the AT's chip) or 128; only the first chip_size count.
    int chip_size = cmos_reg::count;
    std::array<uint8_t, cmos_reg::count_with_upper_bank> registers{};
    bool battery_good = true;
    // Wall-clock time, in microseconds since the Unix epoch, at which the
    // chip's registers held exactly what is saved, just after an update.
    int64_t saved_at_microseconds = 0;
    uint8_t typematic_delay = 0;
    uint8_t typematic_rate = 0;
    bool enhanced_keyboard = true;
    sim::DiskCondition disk = sim::DiskCondition::ok;
    uint32_t disk_free_bytes = 0;
};

// $ATSIM_MACHINE, else $XDG_STATE_HOME/cfgkit/machine, else
// ~/.local/state/cfgkit/machine.
std::filesystem::path machine_file_path();

// The state of a freshly built simulated AT, saved now.
MachineState default_state();

std::string format_state(const MachineState& state);
// Throws MachineFileError (without the file name) on any fault.
MachineState parse_state(const std::string& text);

// Loads the file, creating it with the default state when it is missing.
MachineState load_machine_file(const std::filesystem::path& path);
// The file a machine file's name stands for, its symbolic links followed:
// where it is replaced, and where its lock is.
std::filesystem::path machine_file_target(const std::filesystem::path& path);
// Replaces the file in one step: the old one stays until the new one is on
// disk. Refuses a read-only file; takes away temporaries that killed saves
// left. Call it holding the machine's lock.
void save_machine_file(const std::filesystem::path& path, const MachineState& state);

// The wall clock now, in microseconds since the Unix epoch.
int64_t wall_clock_microseconds();

// Puts a saved state into a machine and lets the chip's clock catch up with
// the time that passed since it was saved. Remembers where the chip's
// seconds stand, so that capturing later loses no fraction of a second.
class MachineClock {
public:
    // Longer absences are cut to this: the chip is stepped one second at a
    // time, and a start of the kit must stay quick.
    static constexpr int64_t catch_up_limit_seconds = 31LL * 24 * 60 * 60;

    void restore(const MachineState& state, sim::SimMachine& machine, int64_t now_microseconds);
    MachineState capture(sim::SimMachine& machine) const;
    // Whether the run changed the machine in more than the passing of time,
    // which the saved state already carries: a machine file left alone then
    // gives the same machine at the next start. Register C's flags follow
    // from the time (and from reading them) and do not count.
    bool changed(sim::SimMachine& machine) const;

private:
    int64_t base_microseconds_ = 0; // wall-clock time of the machine's microsecond 0
    MachineState restored_{};
    // The chip as restored, before the program ran, and whether it caught
    // up with all of the time away.
    sim::Mc146818 chip_at_start_{};
    uint64_t machine_microseconds_at_start_ = 0;
    bool caught_up_ = true;
};

} // namespace platform::term
