// LASTEXIT FILE: appends the exit code of the program that ran just before
// (INT 21h function 4Dh) to FILE as a decimal line. Run it first, before any
// other helper: each program run replaces that code.
#include "tests/dos/helpers/helper.h"

extern "C" [[noreturn]] void dos_main()
{
    using namespace dos_test;
    uint8_t code = platform::dos::dos_get_return_code();
    DosMachine machine;
    Words words = command_words(machine);
    if (words.count != 1) usage(machine, "usage: LASTEXIT file");
    TextLine line;
    line.add_decimal(code).end_line();
    finish(machine, append_to_file(machine, words.word[0], line.bytes()));
}
