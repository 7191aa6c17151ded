// DosMachine: ports, BIOS data area, video, keyboard and the program's
// surroundings. Files are in dos_machine_files.cpp, hooks and tones in
// dos_machine_hooks.cpp.
#include "platform/dos/dos_machine.h"

#include "platform/dos/bios_keyboard.h"
#include "platform/dos/bios_video.h"
#include "platform/dos/interrupt_hooks.h"
#include "platform/dos/port_io.h"

namespace platform::dos {

namespace {
constexpr uint8_t video_page = 0;
constexpr uint8_t text_rows = 25;
// Blanks scrolled in take the attribute found on screen; black on black
// would hide everything written after, so fall back to grey on black.
constexpr uint8_t normal_attribute = 0x07;

constexpr uint8_t longest_tail = 127;
} // namespace

// The command tail in the program segment prefix, which lies at offset 0 of
// our one segment (dos.ld): its length, then its characters. It stays there
// as DOS left it: that is also the default transfer area, but the kit makes
// no call that writes one (no directory search, no FCB call).
extern "C" const uint8_t psp_command_tail[1 + longest_tail];

DosMachine::DosMachine() : version_(dos_get_version()) {}

uint8_t DosMachine::read_port(uint16_t port) { return in_byte(port); }
void DosMachine::write_port(uint16_t port, uint8_t value) { out_byte(port, value); }

uint8_t DosMachine::bios_data_byte(uint16_t offset) { return far_read_byte(bios_data_segment, offset); }
uint16_t DosMachine::bios_data_word(uint16_t offset) { return far_read_word(bios_data_segment, offset); }

uint8_t DosMachine::video_mode() { return bios_get_video_mode().mode; }
void DosMachine::set_video_mode(uint8_t mode) { bios_set_video_mode(mode); }
void DosMachine::set_cursor(Cursor position) { bios_set_cursor_position(video_page, {position.row, position.column}); }

Cursor DosMachine::cursor()
{
    CursorPosition position = bios_get_cursor_position(video_page);
    return {position.row, position.column};
}

void DosMachine::write_character(uint8_t code) { bios_write_character(video_page, code, 1); }

void DosMachine::scroll_up(Window window, uint8_t lines)
{
    uint8_t attribute = static_cast<uint8_t>(bios_read_character_and_attribute(video_page) >> 8);
    if (attribute == 0) attribute = normal_attribute;
    bios_scroll_up(lines, attribute, {window.top, window.left}, {window.bottom, window.right});
}

uint8_t DosMachine::screen_rows() { return text_rows; }

std::optional<KeystrokeWord> DosMachine::keystroke_status(KeyService service)
{
    return bios_keystroke_status(static_cast<uint8_t>(static_cast<uint8_t>(service) | keyboard_function::status));
}

KeystrokeWord DosMachine::read_keystroke(KeyService service)
{
    return bios_read_keystroke(static_cast<uint8_t>(static_cast<uint8_t>(service) | keyboard_function::read));
}

void DosMachine::set_typematic(uint8_t delay_code, uint8_t rate_code) { bios_set_typematic_rate(delay_code, rate_code); }

uint16_t DosMachine::key_presses() { return hooked_key_presses; }

uint32_t DosMachine::ticks()
{
    // Two word reads: keep the timer interrupt from carrying between them.
    InterruptsOff quiet;
    uint16_t low = far_read_word(bios_data_segment, bda::tick_count);
    uint16_t high = far_read_word(bios_data_segment, bda::tick_count + 2);
    return uint32_t(high) << 16 | low;
}

void DosMachine::idle()
{
    if (multiplex_present_) multiplex_release_time_slice();
    dos_idle_interrupt();
}

uint16_t DosMachine::write_standard_output(std::string_view text)
{
    DosReturn result = dos_write_file(standard_handle::output, text.data(), static_cast<uint16_t>(text.size()));
    return outcome(result) == DosError::none ? result.ax : 0;
}

std::string_view DosMachine::command_tail()
{
    uint8_t length = psp_command_tail[0];
    if (length > longest_tail) length = longest_tail;
    return std::string_view(reinterpret_cast<const char*>(psp_command_tail + 1), length);
}

uint16_t DosMachine::code_segment() { return code_segment_register(); }

} // namespace platform::dos
