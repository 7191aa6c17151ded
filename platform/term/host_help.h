#pragma once
// What a Linux user asks of every program before running it: --help and
// --version, answered by the host without touching the simulated AT.
#include <string>
#include <string_view>

namespace platform::term {

// "cfgvault (cfgkit) 1.0.0"
std::string version_line(std::string_view program_name);

// The program's own DOS help text (CR LF, code page 437) as the terminal
// shows it, followed by what is particular to running it on Linux.
std::string host_help(std::string_view program_name, std::string_view dos_help_text);

// How the host answers a command line that is exactly --help or --version:
// the text to print, or nothing when the command line is the program's.
std::string host_option_answer(std::string_view program_name, std::string_view dos_help_text, int argc, char** argv);

} // namespace platform::term
