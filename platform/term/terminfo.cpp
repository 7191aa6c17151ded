#include "platform/term/terminfo.h"

#include <curses.h>
#include <term.h>

namespace platform::term::terminfo {

namespace {

bool usable(const char* text) { return text != nullptr && text != reinterpret_cast<const char*>(-1); }

// tputs writes one byte at a time through a plain function.
std::string* padded_target = nullptr;
int collect(int byte)
{
    padded_target->push_back(static_cast<char>(byte));
    return byte;
}

// Padding ("$<5>") becomes what the terminal needs; there is no padding
// character on the terminals of today, so it mostly disappears.
std::string padded(const char* text)
{
    std::string result;
    padded_target = &result;
    tputs(text, 1, collect);
    padded_target = nullptr;
    return result;
}

} // namespace

bool load(int fd, std::string& why)
{
    int error = 0;
    if (setupterm(nullptr, fd, &error) == OK) return true;
    why = error == 0 ? "its type is not in the terminfo database" : "the terminfo database cannot be found";
    return false;
}

std::string string_capability(const char* name)
{
    const char* text = tigetstr(name);
    return usable(text) ? std::string(text) : std::string();
}

std::string output_capability(const char* name)
{
    const char* text = tigetstr(name);
    return usable(text) ? padded(text) : std::string();
}

std::string move_sequence(int row, int column)
{
    const char* cup = tigetstr("cup");
    if (!usable(cup)) return {};
    const char* text = tiparm(cup, row, column);
    return usable(text) ? padded(text) : std::string();
}

int number_capability(const char* name) { return tigetnum(name); }

} // namespace platform::term::terminfo
