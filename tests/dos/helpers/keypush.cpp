// KEYPUSH word...: stores keystroke words (hexadecimal, scan code high,
// character low, e.g. 0635 for the digit 5) in the BIOS keyboard buffer
// through INT 16h function 05h, as if typed before the next program starts.
// They are not key presses: no keyboard interrupt sees them.
#include "platform/dos/bios_keyboard.h"
#include "tests/dos/helpers/helper.h"

extern "C" [[noreturn]] void dos_main()
{
    using namespace dos_test;
    DosMachine machine;
    Words words = command_words(machine);
    if (words.count == 0) usage(machine, "usage: KEYPUSH word...");
    for (int index = 0; index < words.count; ++index) {
        std::optional<uint16_t> keystroke = parse_hex(words.word[index]);
        if (!keystroke) usage(machine, "KEYPUSH: a word is four hexadecimal digits");
        if (!platform::dos::bios_store_keystroke(*keystroke)) {
            machine.write_standard_output("KEYPUSH: keyboard buffer full\r\n");
            machine.exit_program(1);
        }
    }
    machine.exit_program(0);
}
