#pragma once
#include "console/console.h"

namespace cfgvault {

// Menu key 1: four pages of explanation, each ended by a key press. The
// caller draws the menu again.
void about_pages(console::Console& console);

} // namespace cfgvault
