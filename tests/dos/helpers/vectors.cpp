// VECTORS FILE: appends one line with the interrupt vectors a program of
// the kit hooks, as the vector table holds them, and the speaker gate bits:
// "08=ssss:oooo 09=... 1B=... 1C=... 23=... 24=... 61=g" (hexadecimal).
#include "platform/dos/far_memory.h"
#include "platform/dos/port_io.h"
#include "platform/ports.h"
#include "tests/dos/helpers/helper.h"

namespace {
constexpr uint8_t watched_vectors[] = {0x08, 0x09, 0x1B, 0x1C, 0x23, 0x24};
} // namespace

extern "C" [[noreturn]] void dos_main()
{
    using namespace dos_test;
    using namespace platform::dos;
    DosMachine machine;
    Words words = command_words(machine);
    if (words.count != 1) usage(machine, "usage: VECTORS file");
    TextLine line;
    for (uint8_t vector : watched_vectors) {
        uint16_t entry = static_cast<uint16_t>(vector * 4);
        line.add_hex(vector, 2).add("=");
        line.add_hex(far_read_word(vector_table_segment, static_cast<uint16_t>(entry + 2)), 4).add(":");
        line.add_hex(far_read_word(vector_table_segment, entry), 4).add(" ");
    }
    line.add("61=").add_hex(in_byte(platform::port::speaker_gate) & platform::port_value::speaker_on, 1).end_line();
    finish(machine, append_to_file(machine, words.word[0], line.bytes()));
}
