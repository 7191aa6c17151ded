#pragma once
#include "console/console.h"
#include "vault/packed_lines.h"

namespace cfgvault {

// Ends every message screen: an empty line, the prompt, and any key taken
// from the buffer (Shift, Ctrl or Alt alone put nothing there).
void press_any_key(console::Console& console);

// The program's message screens: a cleared screen, two empty lines, the
// lines of the message.
void message_screen(console::Console& console, const program::PackedText& lines);

} // namespace cfgvault
