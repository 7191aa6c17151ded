// atsim: shows and changes the simulated AT that the kit's host programs
// share through the machine file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
#include "platform/term/whole_number.h"

namespace {

using platform::sim::DiskCondition;
using platform::sim::Mc146818;
namespace cmos_reg = platform::cmos_reg;
using platform::sim::SimMachine;
using namespace platform::term;

// The exit codes of atsim's own work; run instead passes on whatever run_dos_program returns.
constexpr int exit_done = 0;
constexpr int exit_machine_file = 1;
constexpr int exit_usage = 2;

using Words = std::vector<std::string>;

// What a verb that changes the machine does to it, read from the command
// line before the machine is taken, so that a wrong command line is told
// as such even while the machine is in use.
using Change = std::function<void(SimMachine&)>;

// One table of the verbs drives the usage, the help and the dispatch.
struct Verb {
    // Decides how main treats the machine file: shows loads it without the lock and saves nothing,
    // resets writes a fresh state without loading the old one, changes loads, alters and saves
    // under the lock, and runs leaves it all to run_dos_program.
    enum class Kind : uint8_t { shows, resets, runs, changes } kind;
    const char* name;
    const char* arguments; // as the usage writes them
    const char* help;      // the help's lines after the verb's own, each with its line break
    // Both limits leave out the verb itself, so set, with 2 and 2, needs three words in the
    // vector.
    size_t least, most;    // words after the verb
    // For a verb that changes the machine: its words made into the change.
    Change (*parse)(const Words& words) = nullptr;
};

// A command line atsim cannot take: one line naming the word it refused
// and what it accepts. atsim's own, caught in main before a machine is
// taken, so it ends no run and stays out of the run's endings.
struct UsageError {
    std::string line;
};

// A word as a refusal quotes it: cut short, so that the line stays within
// 80 columns whatever was typed.
std::string quote_word(const std::string& word)
{
    // Counts only what is kept of the word: one of 30 characters shows its first 24 and three
    // dots.
    constexpr size_t most = 24;
    return "\"" + (word.size() > most ? word.substr(0, most) + "..." : word) + "\"";
}

// A whole number, decimal or 0x hexadecimal, all of the word, within 0..most.
uint64_t parse_number(const std::string& verb, const char* what, const std::string& word, uint64_t most)
{
    if (auto value = whole_number(word, 0, most)) return *value;
    throw UsageError{verb + ": " + what + " " + quote_word(word) + " is not a number from 0 to " + std::to_string(most)};
}

// The word, if it is one of the choices ("dead|good").
const std::string& choice(const std::string& verb, const std::string& word, std::string_view choices)
{
    std::string accepted;
    for (std::string_view rest = choices; !rest.empty();) {
        size_t bar = rest.find('|');
        std::string_view one = rest.substr(0, bar);
        // Hands back the caller's own string, so the reference lives as long as the command line's
        // words and does not hang on the list of choices.
        if (one == word) return word;
        rest.remove_prefix(bar == std::string_view::npos ? rest.size() : bar + 1);
        // The choice has already been taken off the rest, so an empty rest marks the last one and
        // earns the "or". Refusing "32" for "64|128" ends in "64 or 128"; four choices read
        // "protected, full, notready or ok".
        accepted += std::string(accepted.empty() ? "" : rest.empty() ? " or " : ", ") + std::string(one);
    }
    throw UsageError{verb + ": " + quote_word(word) + " is not " + accepted};
}

// The text for a full disk is built in the caller's buffer and the result points into it, so the
// buffer must outlive the use of the result. The other texts are literals and leave the buffer
// alone.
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
    // The order here is the order of printing: a periodic interrupt that is pending reads "IRQF
    // PF".
    static constexpr std::pair<uint8_t, const char*> flags[] = {
        {cmos_reg::c_interrupt, "IRQF"}, {cmos_reg::c_periodic, "PF"}, {cmos_reg::c_alarm, "AF"},
        {cmos_reg::c_update_ended, "UF"}};
    std::string names;
    for (auto [bit, name] : flags)
        if (c & bit) names += names.empty() ? name : std::string(" ") + name;
    return names.empty() ? "no flag set" : names;
}

// Prints the state of a machine already loaded. The holder is given only by the show verb; after a
// change atsim itself has the lock, so there is nobody else to name.
void show(SimMachine& machine, const std::filesystem::path& file, const std::optional<std::string>& holder)
{
    Mc146818& chip = machine.chip();
    const platform::sim::Keyboard& keyboard = machine.keyboard();
    ChipTime time = read_chip_time(chip);
    static constexpr const char* weekdays[] = {"?", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    std::string disk_buffer;
    char line[160];
    std::printf("Simulated AT, machine file %s\n", file.c_str());
    if (holder) std::printf("  In use by %s: shown as it was when that program started.\n", holder->c_str());
    // A century byte that holds no century (00h after a battery failure) is
    // shown beside the chip's two-digit year, not made into a year.
    char date[64];
    if (time.century_valid)
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", time.year, time.month, time.day);
    else
        std::snprintf(date, sizeof date, "%02d-%02d-%02d with century byte %02Xh (no century)", time.year, time.month,
                      time.day, time.century_byte);
    std::snprintf(line, sizeof line, "  Clock:      %02d:%02d:%02d  %s %s\n", time.hour, time.minute, time.second, date,
                  weekdays[time.weekday >= 1 && time.weekday <= 7 ? time.weekday : 0]);
    std::fputs(line, stdout);
    std::printf("  Clock mode: %s, %s%s\n", time.binary ? "binary" : "BCD", time.twenty_four_hour ? "24-hour" : "12-hour",
                (chip.peek(cmos_reg::register_b) & cmos_reg::b_set) ? ", stopped by the SET bit" : "");
    std::printf("  Register C: %s\n", flag_names(chip.peek(cmos_reg::register_c)).c_str());
    std::printf("  Battery:    %s\n", chip.battery_good() ? "good (register 0Dh bit 7 set)" : "dead (register 0Dh bit 7 clear)");
    std::snprintf(line, sizeof line, "  Typematic:  delay %d ms (code %d), rate %.1f characters/s (code %d)\n",
                  typematic_delay_ms(keyboard.typematic_delay()), keyboard.typematic_delay(),
                  typematic_rate_per_second(keyboard.typematic_rate()), keyboard.typematic_rate());
    std::fputs(line, stdout);
    std::printf("  Keyboard:   %s\n", keyboard.enhanced() ? "enhanced (101/102 keys, extended BIOS services)"
                                                       : "basic (no extended BIOS services)");
    std::printf("  Disk:       %s\n", disk_text(machine.disk().condition(), machine.disk().free_bytes(), disk_buffer));
    std::printf("  CMOS registers (number: hex decimal):\n");
    constexpr int per_column = 16;
    std::printf("  CMOS chip:  %d bytes%s\n", chip.size(),
                chip.size() == cmos_reg::count ? " (40h-7Fh name 00h-3Fh again, as on the AT)"
                                                        : " (40h-7Fh RAM of their own)");
    // Registers run down the columns, 16 to each, so the loop goes by rows and picks every
    // sixteenth. Row 1 of a 64-byte chip shows 01h, 11h, 21h and 31h; a 128-byte chip gets eight
    // columns.
    for (int row = 0; row < per_column; ++row) {
        std::string text = " ";
        for (int column = 0; column < chip.size() / per_column; ++column) {
            int reg = column * per_column + row;
            std::snprintf(line, sizeof line, "   %02Xh: %02X %3d", reg, chip.peek(reg), chip.peek(reg));
            text += line;
        }
        std::puts(text.c_str());
    }
}

// Like the other parsers, expects check_word_count to have passed the words, as it indexes them
// unchecked; words[0] is the verb. The result holds copies, so it does not depend on the words
// afterwards.
Change set_register(const Words& words)
{
    auto reg = static_cast<int>(parse_number("set", "register", words[1], cmos_reg::count_with_upper_bank - 1));
    auto value = static_cast<uint8_t>(parse_number("set", "value", words[2], 0xFF));
    // Up to the chip's own last register: on the AT's chip 40h-7Fh would
    // only name 00h-3Fh again. Only the machine tells which chip it has.
    return [reg, value, word = words[1]](SimMachine& machine) {
        // The second parse is made for its refusal alone, which is why its value is dropped. "set
        // 70 1" passes the first check against 127, but on a 64-byte chip this one throws, naming
        // 0 to 63. That happens before the poke and before main saves, so the file keeps its old
        // state.
        if (reg >= machine.chip().size()) (void)parse_number("set", "register", word, static_cast<uint64_t>(machine.chip().size() - 1));
        machine.chip().poke(reg, value);
    };
}

Change set_battery(const Words& words)
{
    // choice has thrown on any other word, so comparing with one of the two settles it; the chip
    // and keyboard parsers rely on the same.
    bool good = choice("battery", words[1], "dead|good") == "good";
    return [good](SimMachine& machine) { machine.chip().set_battery(good); };
}

Change set_disk(const Words& words)
{
    const std::string& condition = choice("disk", words[1], "protected|full|notready|ok");
    uint32_t free_bytes = 0;
    DiskCondition chosen = DiskCondition::ok;
    // Only full may carry a second word. "disk full" leaves 0 bytes, "disk full 512" leaves 512,
    // and "disk ok 5" is refused below. The word ok matches no branch and keeps the default
    // condition. words[2] is there whenever the size is not 2, because the table allows one or two
    // words.
    if (condition == "full") {
        chosen = DiskCondition::full;
        if (words.size() == 3) free_bytes = static_cast<uint32_t>(parse_number("disk full", "BYTES", words[2], UINT32_MAX));
    } else if (words.size() != 2) {
        throw UsageError{"disk " + condition + " takes no further word, not " + quote_word(words[2])};
    } else if (condition == "protected") {
        chosen = DiskCondition::write_protected;
    } else if (condition == "notready") {
        chosen = DiskCondition::not_ready;
    }
    return [chosen, free_bytes](SimMachine& machine) { machine.disk().set_condition(chosen, free_bytes); };
}

Change set_chip(const Words& words)
{
    int size = choice("cmos", words[1], "64|128") == "128" ? cmos_reg::count_with_upper_bank : cmos_reg::count;
    return [size](SimMachine& machine) { machine.chip().set_size(size); };
}

Change set_keyboard(const Words& words)
{
    bool enhanced = choice("keyboard", words[1], "basic|enhanced") == "enhanced";
    return [enhanced](SimMachine& machine) { machine.keyboard().set_enhanced(enhanced); };
}

// The order of the entries is the order in the usage and the help. Two rules for a new entry: a
// verb of kind changes must have a parser, since main calls it without testing for null, and each
// help text must end in a line break, since help() advances from break to break.
constexpr Verb verbs[] = {
    {Verb::Kind::shows, "show", "", "the clock, battery, typematic setting, keyboard, disk\n"
                                    "and the chip's 64 or 128 CMOS registers\n", 0, 0},
    {Verb::Kind::resets, "reset", "", "a fresh machine\n", 0, 0},
    {Verb::Kind::changes, "set", "REG VALUE", "CMOS register REG (0-63, 0-127 on a 128-byte chip) to\n"
                                              "VALUE (0-255); 0x for hex\n", 2, 2, set_register},
    {Verb::Kind::changes, "battery", "dead|good", "a dead battery loses the CMOS RAM, as on the AT\n", 1, 1, set_battery},
    {Verb::Kind::changes, "cmos", "64|128", "the AT's 64-byte chip (a new machine's), or 128 bytes\n"
                                           "whose 40h-7Fh are RAM of their own, as on 486 boards\n", 1, 1, set_chip},
    {Verb::Kind::changes, "disk", "protected|full [BYTES]|notready|ok",
     "how the simulated disk (the current directory) answers\n", 1, 2, set_disk},
    {Verb::Kind::changes, "keyboard", "basic|enhanced", "84 keys without the extended BIOS services, or 101/102\n", 1, 1,
     set_keyboard},
    {Verb::Kind::runs, "run", "FILE.EXE [ARGUMENTS]", "runs a DOS program on the simulated AT in this terminal;\n"
                                                      "Ctrl+] ends it at once (exit 130), whatever it does;\n"
                                                      "Ctrl+C and Ctrl+Break are keys for the program, as on DOS\n",
     1, SIZE_MAX},
};

// Takes the whole name, not an abbreviation. The result points into the static table and stays
// valid for the whole run; null means there is no such verb.
const Verb* find_verb(std::string_view name)
{
    for (const Verb& verb : verbs)
        if (name == verb.name) return &verb;
    return nullptr;
}

// The words after the verb, as many as it takes.
void check_word_count(const Verb& verb, const Words& words)
{
    size_t given = words.size() - 1;
    if (given >= verb.least && given <= verb.most) return;
    // Too few words tell only what the verb takes; too many also name the first one left over.
    // "set 5" gives "set takes REG VALUE", and "set 5 6 7" adds "not" and the quoted 7. That word
    // exists because the count has passed the limit.
    throw UsageError{std::string(verb.name) + (*verb.arguments ? std::string(" takes ") + verb.arguments : " takes no word") +
                     (given > verb.most ? ", not " + quote_word(words[verb.most + 1]) : "")};
}

constexpr size_t usage_columns = 80;

// "usage: atsim show | reset | ...", broken before a verb that would pass
// the 80th column.
std::string usage()
{
    constexpr std::string_view lead = "usage: atsim ";
    std::string text(lead), line_so_far(lead);
    bool first = true;
    for (const Verb& verb : verbs) {
        std::string item = std::string(verb.name) + (*verb.arguments ? std::string(" ") + verb.arguments : "");
        std::string joined = first ? item : " | " + item;
        // line_so_far repeats the last line of the text, kept apart so that its width can be
        // measured without searching for the last break.
        if (line_so_far.size() + joined.size() > usage_columns) {
            text += " |\n";
            // The new line is indented by the 13 columns of the lead, so its verbs stand under the
            // first one. The bar has already closed the line before, so the item goes in without
            // one.
            line_so_far.assign(lead.size(), ' ');
            text += line_so_far;
            joined = item;
        }
        text += joined;
        line_so_far += joined;
        first = false;
    }
    return text;
}

std::string help(const std::filesystem::path& file)
{
    constexpr size_t help_column = 23;
    std::string text = "Shows and changes the simulated AT that the kit's host programs (cfgvault,\n"
                       "cfgwatch, rateset, keyshow) share through one machine file.\n\n";
    for (const Verb& verb : verbs) {
        std::string item = std::string("  ") + verb.name + (*verb.arguments ? std::string(" ") + verb.arguments : "");
        std::string_view lines = verb.help;
        // A verb needs at least two spaces before its help. "  set REG VALUE" is 15 wide and gets
        // 8 spaces to reach column 23; an item of 22 or more, such as the disk verb's, stands on a
        // line of its own.
        bool apart = item.size() >= help_column - 1;
        text += item;
        if (apart) text += "\n";
        for (bool first = true; !lines.empty(); first = false) {
            size_t end = lines.find('\n');
            // Only the first help line can share the verb's line and so needs less padding; later
            // lines, and all lines of a verb that stands apart, take the full indent.
            size_t pad = first && !apart ? help_column - item.size() : help_column;
            text += std::string(pad, ' ');
            text += lines.substr(0, end + 1);
            lines.remove_prefix(end + 1);
        }
    }
    text += "\n"
            "Every verb but reset and run shows the machine afterwards. While a host\n"
            "program (or a program under run) runs, it holds the machine: a verb that\n"
            "changes it is refused, and show shows the state that program started from.\n"
            "The machine file: $ATSIM_MACHINE, else $XDG_STATE_HOME/cfgkit/machine, else\n"
            "~/.local/state/cfgkit/machine; here:\n";
    return text + file.string() + "\n" +
           "More in man atsim (installed) or man -l man/atsim.1 (in the checkout).\n";
}

} // namespace

int main(int argc, char** argv)
{
    Words words(argv + 1, argv + argc);
    if (words.empty()) {
        // Without words the usage is an error and goes to standard error with code 2; when asked
        // for by --help it goes to standard output with code 0.
        std::fprintf(stderr, "%s\n", usage().c_str());
        return exit_usage;
    }
    std::filesystem::path file = machine_file_path();
    // The option counts only when it stands alone. With a further word it falls through to the
    // verb lookup and is refused as an unknown option.
    if (words.size() == 1 && words[0] == "--help") {
        std::printf("%s\n\n%s", usage().c_str(), help(file).c_str());
        return exit_done;
    }
    if (words.size() == 1 && words[0] == "--version") {
        std::fputs(version_line("atsim").c_str(), stdout);
        return exit_done;
    }
    const Verb* verb = find_verb(words[0]);
    if (!verb) {
        std::fprintf(stderr, "atsim: unknown %s \"%s\"; atsim --help lists the verbs\n",
                     words[0][0] == '-' ? "option" : "verb", words[0].c_str());
        return exit_usage;
    }
    try {
        check_word_count(*verb, words);
        switch (verb->kind) {
        // Skips atsim and run, so that the DOS program's file name comes first. The word count
        // check has made sure there is one.
        case Verb::Kind::runs: return run_dos_program(argc - 2, argv + 2);
        case Verb::Kind::resets: {
            // The lock comes before the write, so a machine in use is not replaced under the
            // program that holds it. The old state is not loaded first.
            MachineLock lock(file, "atsim");
            save_machine_file(file, default_state());
            std::printf("atsim: the machine in %s is as new\n", file.c_str());
            return exit_done;
        }
        case Verb::Kind::shows: {
            // Asks who holds the machine but takes no lock, so show also works while a program
            // runs. The machine built here is a private copy and is not saved.
            std::optional<std::string> holder = MachineLock::holder(file);
            SimMachine machine;
            MachineClock clock;
            clock.restore(load_machine_file(file), machine, wall_clock_microseconds());
            show(machine, file, holder);
            return exit_done;
        }
        case Verb::Kind::changes: {
            // What only the machine's own chip refuses is told once it is loaded.
            Change change = verb->parse(words);
            // Declared first, so it is released last: loading, changing, saving and showing all
            // happen under the one lock, and no other holder can save in between and have its
            // state overwritten.
            MachineLock lock(file, "atsim");
            SimMachine machine;
            MachineClock clock;
            clock.restore(load_machine_file(file), machine, wall_clock_microseconds());
            // May still throw a UsageError, as set does for a register the chip lacks. The save
            // below is then skipped and the file stays as it was.
            change(machine);
            save_machine_file(file, clock.capture(machine));
            show(machine, file, std::nullopt);
            return exit_done;
        }
        }
    } catch (const UsageError& error) {
        std::fprintf(stderr, "atsim: %s\n", error.line.c_str());
        return exit_usage;
    } catch (const MachineFileError& error) {
        // Trouble with the machine file ends with code 1, so a script can tell it from a wrong
        // command line, which gives 2.
        std::fprintf(stderr, "atsim: %s\n", error.what());
        return exit_machine_file;
    }
    // Each case of the switch returns and so does each handler, so a listed kind of verb does not
    // get here.
    return exit_done;
}
