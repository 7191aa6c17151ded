#pragma once
#include "console/console.h"

namespace cfgvault {

// The two block-letter banners and the credits, rolled up from row 24, then
// three seconds that a key press cuts short (the key stays for the menu).
void title_screen(console::Console& console);

} // namespace cfgvault
