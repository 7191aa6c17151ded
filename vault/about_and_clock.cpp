/*
 * Runs menu keys 1 and 4, then empties menu_state so that the menu loop draws the menu again.
 */
#include "vault/about_pages.h"
#include "vault/clock_setting.h"
#include "vault/operations.h"

namespace cfgvault {

void about(Program& program)
{
    about_pages(program.console);
    program.menu_state = {};
}

void clock(Program& program)
{
    set_clock(program.console, program.chip);
    program.menu_state = {};
}

} // namespace cfgvault
