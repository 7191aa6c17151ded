// SCRDUMP FILE: writes the 80x25 text screen to FILE, one row of 80 bytes
// and CR LF per row, then "CURSOR rr cc MODE mm" (hexadecimal, rows and
// columns from 0). Text memory is at B000h in mode 7, else at B800h.
#include "platform/dos/far_memory.h"
#include "tests/dos/helpers/helper.h"

namespace {
constexpr int columns = 80;
constexpr int rows = 25;
constexpr uint8_t monochrome_mode = 7;
} // namespace

extern "C" [[noreturn]] void dos_main()
{
    using namespace dos_test;
    using namespace platform::dos;
    DosMachine machine;
    Words words = command_words(machine);
    if (words.count != 1) usage(machine, "usage: SCRDUMP file");

    // Read the whole screen before the first DOS call can disturb it.
    static std::array<uint8_t, rows*(columns + 2)> screen;
    uint8_t mode = machine.video_mode();
    uint16_t segment = mode == monochrome_mode ? mono_text_segment : colour_text_segment;
    size_t at = 0;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column)
            screen[at++] = far_read_byte(segment, static_cast<uint16_t>((row * columns + column) * 2));
        screen[at++] = '\r';
        screen[at++] = '\n';
    }
    platform::Cursor cursor = machine.cursor();
    TextLine tail;
    tail.add("CURSOR ").add_hex(cursor.row, 2).add(" ").add_hex(cursor.column, 2);
    tail.add(" MODE ").add_hex(mode, 2).end_line();

    platform::DosError error = append_to_file(machine, words.word[0], screen);
    if (error == platform::DosError::none) error = append_to_file(machine, words.word[0], tail.bytes());
    finish(machine, error);
}
