/*
 * Builds the answers to --help and --version on the host. The option check picks one of two
 * builders or returns an empty string; the help builder converts the DOS help text to UTF-8 with
 * Linux line ends, then appends notes on the simulated AT, including the machine file path in use.
 */
#include "platform/term/host_help.h"

#include "platform/term/cp437.h"
#include "platform/term/front_end.h"
#include "platform/term/machine_file.h"
#include "platform/version.h"

namespace platform::term {

std::string version_line(std::string_view program_name)
{
    return std::string(program_name) + " (cfgkit) " + std::string(kit::version) + "\n";
}

std::string host_help(std::string_view program_name, std::string_view dos_help_text)
{
    // Line by line: the line ends are DOS's (CR LF), the rest code page 437.
    std::string lines;
    // A last line without LF ends at the text's size, so start moves past it and the loop stops. A
    // text that ends in LF gains no extra blank line.
    for (size_t start = 0; start < dos_help_text.size();) {
        size_t end = dos_help_text.find('\n', start);
        if (end == std::string_view::npos) end = dos_help_text.size();
        std::string_view line = dos_help_text.substr(start, end - start);
        // The CR goes before the conversion, which is for characters and not for line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines += cp437_to_utf8(line) + "\n";
        start = end + 1;
    }
    std::string name(program_name);
    return lines +
           "\n"
           "On Linux, " + name + " runs on a simulated AT in this terminal.\n"
           "  The machine (CMOS RAM, battery, keyboard, disk condition) is kept in the\n"
           "  machine file $ATSIM_MACHINE, else $XDG_STATE_HOME/cfgkit/machine, else\n"
           "  ~/.local/state/cfgkit/machine; here:\n"
           "  " + machine_file_path().string() + "\n"
           "  The simulated disk is the current directory. atsim shows and changes the\n"
           "  machine; one program at a time may use it.\n"
           "  " + stop_chord_name + " ends the program at once (exit 130); Ctrl+C and Ctrl+Break are\n"
           "  the program's keys, as on DOS.\n"
           "  " + name + " --help shows this, " + name + " --version the kit's version;\n"
           "  any other command line goes to the program as its DOS command tail.\n"
           "  More in man " + name + " (installed) or man -l man/cfgkit.1 (in the checkout).\n";
}

std::string host_option_answer(std::string_view program_name, std::string_view dos_help_text, int argc, char** argv)
{
    // The option must be the sole argument: with --help and a second word, argc is 3 and the
    // result is empty, as for any ordinary command tail.
    if (argc != 2) return {};
    std::string_view option = argv[1];
    if (option == "--help") return host_help(program_name, dos_help_text);
    if (option == "--version") return version_line(program_name);
    return {};
}

} // namespace platform::term
