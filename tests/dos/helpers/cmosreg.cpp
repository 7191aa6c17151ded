// CMOSREG D FILE          appends registers 00h-3Fh to FILE as one line of
//                         64 hexadecimal bytes separated by blanks
// CMOSREG W rr vv [rr vv...]  writes value vv to register rr (hexadecimal)
#include "platform/cmos_registers.h"
#include "platform/ports.h"
#include "tests/dos/helpers/helper.h"

namespace {
constexpr std::string_view usage_text = "usage: CMOSREG D file | CMOSREG W rr vv [rr vv ...]";
} // namespace

extern "C" [[noreturn]] void dos_main()
{
    using namespace dos_test;
    DosMachine machine;
    Words words = command_words(machine);
    if (words.count == 2 && (words.word[0] == "D" || words.word[0] == "d")) {
        TextLine line;
        for (uint8_t index = 0; index < platform::cmos_reg::count; ++index) {
            // The index port picks the register that the next data port access reaches, so this
            // write has to come before each read.
            machine.write_port(platform::port::cmos_index, index);
            line.add_hex(machine.read_port(platform::port::cmos_data), 2);
            // The last register adds an empty string, so no blank stands before the line end.
            line.add(index + 1 < platform::cmos_reg::count ? " " : "");
        }
        line.end_line();
        finish(machine, append_to_file(machine, words.word[1], line.bytes()));
    }
    // An odd count means W plus complete pairs: W 10 40 11 00 is five words. command_words stops
    // at 40, an even count, so a list cut there ends in usage.
    if (words.count >= 3 && words.count % 2 == 1 && (words.word[0] == "W" || words.word[0] == "w")) {
        for (int pair = 1; pair < words.count; pair += 2) {
            std::optional<uint16_t> index = parse_hex(words.word[pair]);
            std::optional<uint16_t> value = parse_hex(words.word[pair + 1]);
            // Each pair is checked just before it is written, so pairs ahead of a bad one have
            // already reached the CMOS when usage exits.
            if (!index || !value || *index >= platform::cmos_reg::count || *value > 0xFF) usage(machine, usage_text);
            machine.write_port(platform::port::cmos_index, static_cast<uint8_t>(*index));
            machine.write_port(platform::port::cmos_data, static_cast<uint8_t>(*value));
        }
        machine.exit_program(0);
    }
    usage(machine, usage_text);
}
