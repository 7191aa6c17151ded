#pragma once
// The few terminfo look-ups the front end makes. Kept apart because
// <term.h> defines macros named like ordinary words (lines, columns, ...).
#include <string>

namespace platform::term::terminfo {

// Loads the description of $TERM for the terminal on this descriptor; on
// failure gives false and says why.
bool load(int fd, std::string& why);

// A string capability by its terminfo name; empty when the terminal has none.
std::string string_capability(const char* name);

// A string capability to be sent to the terminal, padding expanded.
std::string output_capability(const char* name);

// The cursor-addressing sequence for a position counted from 0.
std::string move_sequence(int row, int column);

// A number capability (lines, cols), or -1.
int number_capability(const char* name);

} // namespace platform::term::terminfo
