#include "vault/operations.h"

#if __has_include("vault/about_pages.h")
#include "vault/about_pages.h"
#endif
#if __has_include("vault/clock_setting.h")
#include "vault/clock_setting.h"
#endif

namespace cfgvault {

void about(Program& program)
{
#if __has_include("vault/about_pages.h")
    about_pages(program.console);
#endif
    program.menu_state = {};
}

void clock(Program& program)
{
#if __has_include("vault/clock_setting.h")
    set_clock(program.console, program.chip);
#endif
    program.menu_state = {};
}

} // namespace cfgvault
