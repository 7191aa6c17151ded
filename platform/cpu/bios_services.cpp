// INT 10h and INT 16h, answered by the simulated machine's video and
// keyboard services.
#include "platform/cpu/runner.h"
#include "platform/service_numbers.h"

namespace platform::cpu {

namespace {
constexpr uint16_t cursor_shape = 0x0607; // underline, as on a colour adapter
} // namespace

// Dispatches on AH. Arguments are taken from the caller's registers, and the calls that give a
// result write it back there.
void Runner::video_service()
{
    uint8_t function = cpu_.high(Register::ax);
    uint16_t cx = cpu_.get(Register::cx), dx = cpu_.get(Register::dx);
    // For the calls that take a display page in BH. Scrolling must not use it, because BH holds
    // the attribute for the blanked lines there.
    auto page_zero = [&] {
        if (cpu_.high(Register::bx) != 0) unserved(vector::video, "only display page 0 is simulated");
    };
    switch (function) {
    case video_function::set_mode:
        // Bit 7 of AL is no part of the mode number, so 83h selects mode 3 just as 03h does.
        machine_.set_video_mode(static_cast<uint8_t>(cpu_.low(Register::ax) & 0x7F));
        return;
    case video_function::set_cursor:
        page_zero();
        // DH is the row and DL the column: 0905h is row 9, column 5.
        machine_.set_cursor(Cursor{static_cast<uint8_t>(dx >> 8), static_cast<uint8_t>(dx)});
        return;
    case video_function::get_cursor: {
        page_zero();
        Cursor at = machine_.cursor();
        cpu_.set(Register::dx, static_cast<uint16_t>(at.row << 8 | at.column));
        cpu_.set(Register::cx, cursor_shape);
        return;
    }
    case video_function::scroll_up:
        // CH and CL give the window's top left corner, DH and DL its bottom right; AL is the
        // number of lines.
        machine_.text_page().scroll_up(Window{static_cast<uint8_t>(cx >> 8), static_cast<uint8_t>(cx),
                                              static_cast<uint8_t>(dx >> 8), static_cast<uint8_t>(dx)},
                                       cpu_.low(Register::ax), cpu_.high(Register::bx));
        return;
    case video_function::read_character_and_attribute: {
        page_zero();
        Cursor at = machine_.cursor();
        const sim::TextPage& page = machine_.text_page();
        // Attribute in AH, character in AL: an "A" with attribute 07h comes back as 0741h.
        cpu_.set(Register::ax, static_cast<uint16_t>(page.attribute_at(at.row, at.column) << 8 | page.character_at(at.row, at.column)));
        return;
    }
    case video_function::write_characters:
        page_zero();
        machine_.text_page().write_characters(cpu_.low(Register::ax), cx);
        return;
    case video_function::teletype: machine_.text_page().teletype(cpu_.low(Register::ax)); return;
    case video_function::get_mode:
        cpu_.set(Register::ax, static_cast<uint16_t>(sim::SimMachine::columns << 8 | machine_.video_mode()));
        // Only BH carries the page, so BL keeps the caller's value.
        cpu_.set(Register::bx, static_cast<uint16_t>(cpu_.get(Register::bx) & 0x00FF)); // page 0
        return;
    default: unserved(vector::video);
    }
}

void Runner::keyboard_service()
{
    uint8_t function = cpu_.high(Register::ax);
    // The extended read and status numbers carry this bit, so one test picks the service for both
    // pairs of cases below.
    auto service = (function & static_cast<uint8_t>(KeyService::extended_service)) ? KeyService::extended_service : KeyService::old_service;
    switch (function) {
    case keyboard_function::read:
    case keyboard_function::extended_read:
        if (!machine_.keystroke_status(service)) {
            // Nothing typed: the BIOS waits with interrupts on; time moves
            // on to the next tick, and the keyboard interrupt may fill the ring.
            machine_.idle();
            // AX has not been changed, so it still holds the function number when the call starts
            // over.
            return_to_entry_start();
            return;
        }
        cpu_.set(Register::ax, machine_.read_keystroke(service));
        return;
    case keyboard_function::status:
    case keyboard_function::extended_status: {
        auto word = machine_.keystroke_status(service);
        if (word) cpu_.set(Register::ax, *word);
        // The zero flag set means no keystroke, and AX then keeps what the caller had in it.
        set_caller_flag(flag::zero, !word);
        return;
    }
    case keyboard_function::shift_flags: cpu_.set(Register::ax, static_cast<uint16_t>((cpu_.get(Register::ax) & 0xFF00) | machine_.bios_data_byte(bda::keyboard_flags))); return;
    case keyboard_function::typematic:
        if (cpu_.low(Register::ax) != keyboard_function::typematic_set_rate_and_delay) unserved(vector::keyboard_services);
        // BH is the delay code and BL the rate code, the order set_typematic takes them in.
        machine_.set_typematic(cpu_.high(Register::bx), cpu_.low(Register::bx));
        return;
    case keyboard_function::store:
        // AL becomes 0 when the keystroke in CX was stored and 1 when it was not; AH is kept.
        cpu_.set(Register::ax, static_cast<uint16_t>((cpu_.get(Register::ax) & 0xFF00) |
                                                     (machine_.keyboard().store_keystroke(cpu_.get(Register::cx)) ? 0 : 1)));
        return;
    default: unserved(vector::keyboard_services);
    }
}

} // namespace platform::cpu
