#pragma once
// A word read from a file that anyone may have written (the machine file,
// the lock's record), fit to be quoted in a line to the user's terminal.
#include <string>
#include <string_view>

namespace platform::term {

// Printable ASCII stays as it is; every other byte, and the backslash that
// would make the spelling ambiguous, is spelt \xHH, so that no byte of the
// word can act on the terminal.
std::string printable(std::string_view word);

} // namespace platform::term
