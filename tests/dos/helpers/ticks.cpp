// TICKS FILE: appends the BIOS tick count (0040:006C, 18.2 a second) to
// FILE as a decimal line, so a test can time what ran between two calls.
#include "tests/dos/helpers/helper.h"

extern "C" [[noreturn]] void dos_main()
{
    using namespace dos_test;
    DosMachine machine;
    Words words = command_words(machine);
    if (words.count != 1) usage(machine, "usage: TICKS file");
    TextLine line;
    line.add_decimal(machine.ticks()).end_line();
    finish(machine, append_to_file(machine, words.word[0], line.bytes()));
}
