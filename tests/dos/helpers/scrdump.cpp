// SCRDUMP FILE: writes the 80x25 text screen to FILE, one row of 80 bytes
// and CR LF per row, then "CURSOR rr cc MODE mm" (hexadecimal, rows and
// columns from 0). Text memory is at B000h in mode 7, else at B800h.
#include "platform/dos/far_memory.h"
#include "tests/dos/helpers/helper.h"

namespace {
constexpr uint8_t monochrome_mode = 7;
constexpr uint16_t character_and_attribute = 2;
} // namespace

extern "C" [[noreturn]] void dos_main()
{
    using namespace dos_test;
    using namespace platform::dos;
    DosMachine machine;
    Words words = command_words(machine);
    if (words.count != 1) usage(machine, "usage: SCRDUMP file");
    uint8_t mode = machine.video_mode();
    uint16_t segment = mode == monochrome_mode ? mono_text_segment : colour_text_segment;
    finish(machine, append_screen(machine, words.word[0], {segment, 0, character_and_attribute}, machine.cursor(), mode));
}
