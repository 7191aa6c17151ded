// atsim: shows and changes the simulated AT that the kit's host programs
// share through the machine file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/term/chip_clock.h"
#include "platform/term/dos_program.h"
#include "platform/term/host_help.h"
#include "platform/term/machine_file.h"
#include "platform/term/machine_lock.h"
#include "platform/term/typematic_table.h"

namespace {

using platform::sim::DiskCondition;
using platform::sim::Mc146818;
using platform::sim::SimMachine;
using namespace platform::term;

constexpr int exit_done = 0;
constexpr int exit_machine_file = 1;
constexpr int exit_usage = 2;

constexpr const char* usage =
    "usage: atsim show | reset | set REG VALUE | battery dead|good | disk protected|full [BYTES]|notready|ok"
    " | keyboard basic|enhanced | run FILE.EXE [ARGUMENTS]";

constexpr const char* help_text =
    "Shows and changes the simulated AT that the kit's host programs (cfgvault,\n"
    "cfgwatch, rateset, keyshow) share through one machine file.\n"
    "\n"
    "  show                 the clock, battery, typematic setting, keyboard, disk\n"
    "                       and the 64 CMOS registers\n"
    "  reset                a fresh machine\n"
    "  set REG VALUE        CMOS register REG (0-63) to VALUE (0-255), decimal or 0x hex\n"
    "  battery dead|good    a dead battery loses the CMOS RAM, as on the AT\n"
    "  disk protected|full [BYTES]|notready|ok\n"
    "                       how the simulated disk (the current directory) answers\n"
    "  keyboard basic|enhanced\n"
    "  run FILE.EXE [ARGUMENTS]\n"
    "                       runs a DOS executable on the simulated AT in this terminal;\n"
    "                       Ctrl+] ends it at once (exit status 130), whatever it does:\n"
    "                       Ctrl+C and Ctrl+Break are keys for the program, as on DOS\n"
    "\n"
    "Every verb but reset and run shows the machine afterwards. While a host\n"
    "program (or a program under run) runs, it holds the machine: a verb that\n"
    "changes it is refused, and show shows the state that program started from.\n"
    "The machine file: $ATSIM_MACHINE, else $XDG_STATE_HOME/cfgkit/machine, else\n"
    "~/.local/state/cfgkit/machine; here: ";

struct UsageError {};

// A whole number, decimal or 0x hexadecimal, all of the word, within 0..most.
uint64_t parse_number(const std::string& word, uint64_t most)
{
    int base = 10;
    std::string digits = word;
    if (digits.size() > 2 && (digits.compare(0, 2, "0x") == 0 || digits.compare(0, 2, "0X") == 0)) {
        base = 16;
        digits = digits.substr(2);
    }
    if (digits.empty() || digits.size() > 12) throw UsageError{};
    for (char c : digits)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            throw UsageError{};
    uint64_t value = std::stoull(digits, nullptr, base);
    if (value > most) throw UsageError{};
    return value;
}

const char* disk_text(DiskCondition condition, uint32_t free_bytes, std::string& buffer)
{
    switch (condition) {
    case DiskCondition::write_protected: return "write-protected";
    case DiskCondition::not_ready: return "not ready";
    case DiskCondition::full:
        buffer = "full after " + std::to_string(free_bytes) + " more bytes";
        return buffer.c_str();
    default: return "ok";
    }
}

// The flags the chip sets in register C, by their datasheet names.
std::string flag_names(uint8_t c)
{
    static constexpr std::pair<uint8_t, const char*> flags[] = {
        {Mc146818::c_interrupt, "IRQF"}, {Mc146818::c_periodic, "PF"}, {Mc146818::c_alarm, "AF"},
        {Mc146818::c_update_ended, "UF"}};
    std::string names;
    for (auto [bit, name] : flags)
        if (c & bit) names += names.empty() ? name : std::string(" ") + name;
    return names.empty() ? "no flag set" : names;
}

void show(SimMachine& machine, const std::filesystem::path& file, const std::optional<std::string>& holder)
{
    Mc146818& chip = machine.chip();
    ChipTime time = read_chip_time(chip);
    static constexpr const char* weekdays[] = {"?", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    std::string disk_buffer;
    char line[160];
    std::printf("Simulated AT, machine file %s\n", file.c_str());
    if (holder) std::printf("  In use by %s: shown as it was when that program started.\n", holder->c_str());
    std::snprintf(line, sizeof line, "  Clock:      %02d:%02d:%02d  %04d-%02d-%02d %s  (%s, %s%s)\n", time.hour, time.minute,
                  time.second, time.year, time.month, time.day,
                  weekdays[time.weekday >= 1 && time.weekday <= 7 ? time.weekday : 0], time.binary ? "binary" : "BCD",
                  time.twenty_four_hour ? "24-hour" : "12-hour",
                  (chip.peek(Mc146818::register_b) & Mc146818::b_set) ? ", stopped by the SET bit" : "");
    std::fputs(line, stdout);
    std::printf("  Register C: %s\n", flag_names(chip.peek(Mc146818::register_c)).c_str());
    std::printf("  Battery:    %s\n", chip.battery_good() ? "good (register 0Dh bit 7 set)" : "dead (register 0Dh bit 7 clear)");
    std::snprintf(line, sizeof line, "  Typematic:  delay %d ms (code %d), rate %.1f characters/s (code %d)\n",
                  typematic_delay_ms(machine.typematic_delay()), machine.typematic_delay(),
                  typematic_rate_per_second(machine.typematic_rate()), machine.typematic_rate());
    std::fputs(line, stdout);
    std::printf("  Keyboard:   %s\n", machine.enhanced_keyboard() ? "enhanced (101/102 keys, extended BIOS services)"
                                                                  : "basic (no extended BIOS services)");
    std::printf("  Disk:       %s\n", disk_text(machine.disk_condition(), machine.disk_free_bytes(), disk_buffer));
    std::printf("  CMOS registers (number: hex decimal):\n");
    constexpr int per_column = 16;
    for (int row = 0; row < per_column; ++row) {
        std::string text = " ";
        for (int column = 0; column < Mc146818::register_count / per_column; ++column) {
            int reg = column * per_column + row;
            std::snprintf(line, sizeof line, "   %02Xh: %02X %3d", reg, chip.peek(reg), chip.peek(reg));
            text += line;
        }
        std::puts(text.c_str());
    }
}

// Changes the machine as the words ask; gives false when there is nothing to save.
bool command(SimMachine& machine, const std::vector<std::string>& words)
{
    const std::string& verb = words[0];
    auto want = [&](size_t least, size_t most) {
        if (words.size() < least || words.size() > most) throw UsageError{};
    };
    if (verb == "show") {
        want(1, 1);
        return false;
    }
    if (verb == "set") {
        want(3, 3);
        auto reg = static_cast<int>(parse_number(words[1], Mc146818::register_count - 1));
        auto value = static_cast<uint8_t>(parse_number(words[2], 0xFF));
        machine.chip().poke(reg, value);
        return true;
    }
    if (verb == "battery") {
        want(2, 2);
        if (words[1] != "dead" && words[1] != "good") throw UsageError{};
        machine.chip().set_battery(words[1] == "good");
        return true;
    }
    if (verb == "disk") {
        want(2, 3);
        const std::string& condition = words[1];
        if (condition == "full") {
            machine.set_disk_condition(DiskCondition::full,
                                       words.size() == 3 ? static_cast<uint32_t>(parse_number(words[2], UINT32_MAX)) : 0);
            return true;
        }
        if (words.size() != 2) throw UsageError{};
        if (condition == "protected") machine.set_disk_condition(DiskCondition::write_protected);
        else if (condition == "notready") machine.set_disk_condition(DiskCondition::not_ready);
        else if (condition == "ok") machine.set_disk_condition(DiskCondition::ok);
        else throw UsageError{};
        return true;
    }
    if (verb == "keyboard") {
        want(2, 2);
        if (words[1] != "basic" && words[1] != "enhanced") throw UsageError{};
        machine.set_enhanced_keyboard(words[1] == "enhanced");
        return true;
    }
    throw UsageError{};
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        std::fprintf(stderr, "%s\n", usage);
        return exit_usage;
    }
    if (words[0] == "run") {
        if (words.size() < 2) {
            std::fprintf(stderr, "%s\n", usage);
            return exit_usage;
        }
        return run_dos_program(argc - 2, argv + 2);
    }
    std::filesystem::path file = machine_file_path();
    if (words.size() == 1 && words[0] == "--help") {
        std::printf("%s\n%s%s\n", usage, help_text, file.c_str());
        return exit_done;
    }
    if (words.size() == 1 && words[0] == "--version") {
        std::fputs(version_line("atsim").c_str(), stdout);
        return exit_done;
    }
    const std::string& verb = words[0];
    bool known_verb = verb == "show" || verb == "reset" || verb == "set" || verb == "battery" || verb == "disk" ||
                      verb == "keyboard";
    if (!known_verb) {
        std::fprintf(stderr, "atsim: unknown %s \"%s\"; atsim --help lists the verbs\n",
                     verb[0] == '-' ? "option" : "verb", verb.c_str());
        return exit_usage;
    }
    try {
        if (verb == "reset") {
            if (words.size() != 1) throw UsageError{};
            MachineLock lock(file, "atsim");
            save_machine_file(file, default_state());
            std::printf("atsim: the machine in %s is as new\n", file.c_str());
            return exit_done;
        }
        SimMachine machine;
        MachineClock clock;
        if (verb == "show") {
            std::optional<std::string> holder = MachineLock::holder(file);
            clock.restore(load_machine_file(file), machine, wall_clock_microseconds());
            (void)command(machine, words);
            show(machine, file, holder);
            return exit_done;
        }
        // Checked before the machine is taken, so that a wrong command line
        // is told as such even while the machine is in use.
        {
            SimMachine scratch;
            (void)command(scratch, words);
        }
        MachineLock lock(file, "atsim");
        clock.restore(load_machine_file(file), machine, wall_clock_microseconds());
        if (command(machine, words)) save_machine_file(file, clock.capture(machine));
        show(machine, file, std::nullopt);
    } catch (const UsageError&) {
        std::fprintf(stderr, "%s\n", usage);
        return exit_usage;
    } catch (const MachineFileError& error) {
        std::fprintf(stderr, "atsim: %s\n", error.what());
        return exit_machine_file;
    }
    return exit_done;
}
