/*
 * Tries the machine's services group by group and shows the results of each group as one screen
 * line, built in a TextLine and put out by write_line. run blanks the screen and homes the cursor
 * first, because each line starts where the last one left the cursor. No report stops on an error:
 * codes are printed as numbers and the next step runs anyway. The tail's number reaches the key
 * wait alone.
 */
#include "tests/dos/probe/probe.h"

#include <array>
#include <string_view>

#include "platform/ports.h"
#include "tests/dos/helpers/text_line.h"

namespace probe {

namespace {
using dos_test::TextLine;
using platform::Machine;

constexpr uint8_t last_output_row = 23;
// Ten times tone_ticks, so a tone that does not end is reported as stuck instead of holding the
// program in the loop.
constexpr uint32_t tone_bound_ticks = 40;
constexpr uint16_t tone_ticks = 4;
constexpr uint16_t tone_hz = 800;
// About ten seconds at 18.2 ticks a second, so the tone outlasts the call that ends the program.
constexpr uint16_t long_tone_ticks = 180;

// Line output with the same output-area rule the programs follow.
void write_line(Machine& machine, std::string_view text)
{
    // Read once, then advanced here after each character. The column is not checked, so the text
    // must fit in the rest of the row.
    platform::Cursor at = machine.cursor();
    for (char c : text) {
        machine.write_character(static_cast<uint8_t>(c));
        ++at.column;
        machine.set_cursor(at);
    }
    at.column = 0;
    // From row 22 the cursor goes to 23; on row 23 it stays there and rows 0 to 23 move up by one,
    // which leaves the row below untouched.
    if (at.row >= last_output_row)
        machine.scroll_up({0, 0, last_output_row, 79}, 1);
    else
        ++at.row;
    machine.set_cursor(at);
}

uint8_t cmos_read(Machine& machine, uint8_t index)
{
    // The index port selects the register that the data port then gives, so this write must come
    // first.
    machine.write_port(platform::port::cmos_index, index);
    return machine.read_port(platform::port::cmos_data);
}

uint32_t number_in(std::string_view text)
{
    // Other characters are skipped and do not end the number: " 36" gives 36, "1x2" gives 12, and
    // a tail without digits gives 0.
    uint32_t value = 0;
    for (char c : text)
        if (c >= '0' && c <= '9') value = value * 10 + static_cast<uint32_t>(c - '0');
    return value;
}

void report_cmos(Machine& machine)
{
    TextLine line;
    line.add("CMOS 0A=").add_hex(cmos_read(machine, 0x0A), 2);
    line.add(" 0B=").add_hex(cmos_read(machine, 0x0B), 2);
    line.add(" 0D=").add_hex(cmos_read(machine, 0x0D), 2);
    write_line(machine, line.text());
}

// Two tones back to back, each timed by the timer hook alone.
void report_tones(Machine& machine)
{
    TextLine line;
    line.add("TONE");
    for (int tone = 0; tone < 2; ++tone) {
        machine.start_tone(static_cast<uint16_t>(platform::pit_input_hz / tone_hz), tone_ticks);
        uint32_t start = machine.ticks();
        while (machine.tone_sounding() && machine.ticks() - start < tone_bound_ticks) machine.idle();
        line.add(" ticks=").add_decimal(machine.ticks() - start);
        line.add(machine.tone_sounding() ? " stuck" : " ended");
    }
    line.add(" gate=").add_hex(machine.read_port(platform::port::speaker_gate) & platform::port_value::speaker_on, 1);
    write_line(machine, line.text());
}

void report_wait(Machine& machine, uint32_t wait_ticks)
{
    uint16_t presses_before = machine.key_presses();
    // With wait_ticks 0 the loop below ends at its first test.
    uint32_t start = machine.ticks();
    while (machine.key_presses() == presses_before && machine.ticks() - start < wait_ticks) machine.idle();
    TextLine line;
    // The cast keeps the count right when the counter wraps: from 65535 to 1 the difference is
    // -65534, which becomes 2.
    line.add("WAIT presses=").add_decimal(static_cast<uint16_t>(machine.key_presses() - presses_before));
    auto service = (machine.bios_data_byte(platform::bda::keyboard_flags_3) & platform::bda::enhanced_keyboard)
                       ? platform::KeyService::extended_service
                       : platform::KeyService::old_service;
    // Let the BIOS put the keystroke in the buffer before looking.
    uint32_t settle = machine.ticks();
    while (!machine.keystroke_status(service) && machine.ticks() - settle < 3) machine.idle();
    // The BIOS read waits for a key, so it is called only once a keystroke is known to be there.
    if (machine.keystroke_status(service))
        line.add(" key=").add_hex(machine.read_keystroke(service), 4);
    else
        line.add(" key=none");
    write_line(machine, line.text());
}

void report_files(Machine& machine)
{
    using platform::DosError;
    auto code = [](DosError error) { return static_cast<uint32_t>(error); };
    TextLine line;
    constexpr std::string_view greeting = "hello";
    auto created = machine.create_file("PROBE.TXT");
    platform::FileHandle handle = created.value;
    line.add("FILE new=").add_decimal(code(created.error));
    auto written = machine.write_file(handle, {reinterpret_cast<const uint8_t*>(greeting.data()), greeting.size()});
    line.add(" write=").add_decimal(written.value).add("/").add_decimal(code(written.error));
    // Offset 1 skips the "h", so a working seek shows as "seek=0@1" and the read, though it has
    // room for 8 bytes, as "read=4:ello".
    auto moved = machine.seek_file(handle, platform::SeekOrigin::start, 1);
    line.add(" seek=").add_decimal(code(moved.error));
    line.add("@").add_decimal(moved.value);
    std::array<uint8_t, 8> back{};
    auto read = machine.read_file(handle, back);
    line.add(" read=").add_decimal(read.value).add(":");
    for (uint16_t index = 0; index < read.value; ++index) line.add_char(static_cast<char>(back[index]));
    line.add(" close=").add_decimal(code(machine.close_file(handle)));
    // The file must be closed by now, and DOS refuses the rename if PROBE2.TXT already exists.
    line.add(" rename=").add_decimal(code(machine.rename_file("PROBE.TXT", "PROBE2.TXT")));
    line.add(" nofile=").add_decimal(code(machine.open_file("NOSUCH.TXT", platform::OpenAccess::read).error));
    line.add(" badh=").add_decimal(code(machine.close_file(99)));
    write_line(machine, line.text());
}
} // namespace

void run(Machine& machine)
{
    // A count of 0 makes the BIOS blank the window instead of moving its lines.
    machine.scroll_up({}, 0);
    machine.set_cursor({0, 0});
    write_line(machine, "PROBE layer check");
    TextLine tail;
    tail.add("TAIL=[").add(machine.command_tail()).add("] MODE=").add_hex(machine.video_mode(), 2);
    tail.add(" ROWS=").add_decimal(machine.screen_rows());
    tail.add(" FLAGS3=").add_hex(machine.bios_data_byte(platform::bda::keyboard_flags_3), 2);
    write_line(machine, tail.text());
    report_cmos(machine);
    report_tones(machine);
    report_wait(machine, number_in(machine.command_tail()));
    report_files(machine);
    write_line(machine, "PROBE done");
    machine.write_standard_output("STDOUT ok\r\n");
    // Leave with a tone still sounding: the way out must silence it.
    machine.start_tone(static_cast<uint16_t>(platform::pit_input_hz / tone_hz), long_tone_ticks);
    machine.exit_program(exit_code);
}

} // namespace probe
