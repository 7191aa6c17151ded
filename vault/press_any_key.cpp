#include "vault/press_any_key.h"

namespace cfgvault {

void press_any_key(cmos::Console& console)
{
    console.write_line("");
    console.write_line("     Press any key to continue...");
    while (console.key_poll().empty()) {
    }
}

void message_screen(cmos::Console& console, const platform::PackedText& lines)
{
    console.clear_screen();
    console.write_line("");
    console.write_line("");
    console.write_lines(lines);
}

} // namespace cfgvault
