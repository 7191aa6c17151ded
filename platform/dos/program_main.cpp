// The entry every program of the kit shares: the start-up code calls
// dos_main, which builds the real machine, takes over the interrupts and
// hands the machine to the program. Built once per program with
// PROGRAM_HEADER (its header, quoted), PROGRAM_ENTRY (its run function) and
// PROGRAM_HOOKS (what it takes over: a DosMachine::Hooks).
#include "platform/dos/dos_machine.h"

#include PROGRAM_HEADER

extern "C" [[noreturn]] void dos_main()
{
    platform::dos::DosMachine machine;
    machine.take_over(platform::dos::DosMachine::Hooks::PROGRAM_HOOKS);
    PROGRAM_ENTRY(machine);
}
