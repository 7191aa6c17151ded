/*
 * Opens and closes a message screen: callers may print more lines between the two calls, and the
 * closing poll has no time limit.
 */
#include "vault/press_any_key.h"

namespace cfgvault {

void press_any_key(console::Console& console)
{
    console.write_line("");
    console.write_line("     Press any key to continue...");
    while (console.key_poll().empty()) {
    }
}

void message_screen(console::Console& console, const program::PackedText& lines)
{
    console.clear_screen();
    console.write_line("");
    console.write_line("");
    console.write_lines(lines);
}

} // namespace cfgvault
