/*
 * Turns the error number of a failing step into a screen for the user, where one is needed, and a
 * verdict for the operation: go on, or return to the menu. trap() chooses by the number and by
 * operation_tag, which the menu loop sets beforehand, and leaves its results in proceed_flag and
 * menu_state. arm_trap() must have run first: an error that finds the trap not armed, or still
 * busy with another, ends the program through fatal_report().
 */
#include "vault/error_trap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "platform/hex_digits.h"
#include "vault/press_any_key.h"

namespace cfgvault {

namespace {

constexpr int16_t missing_file_tone_low_hz = 400;
constexpr int16_t missing_file_tone_high_hz = 800;
constexpr uint16_t alarm_tone_ticks = 5; // about 0.27 s
// Long enough for a key still bouncing to be discarded before the report waits.
constexpr uint32_t fatal_pause_ticks = 9;

struct ErrorText {
    cmos::Error error;
    std::string_view text;
};

// The order of the rows is free, because error_text() searches from the front, but a second row
// with the same number would never be found. The tables below take their sizes from this one, so a
// new row needs no other change here.
constexpr ErrorText error_texts[] = {
    {cmos::error::overflow, "Overflow"},
    {cmos::error::bad_file_number, "Bad file name or number"},
    {cmos::error::file_not_found, "File not found"},
    {cmos::error::bad_file_mode, "Bad file mode"},
    {cmos::error::file_already_open, "File already open"},
    {cmos::error::device_io, "Device I/O error"},
    {cmos::error::file_already_exists, "File already exists"},
    {cmos::error::disk_full, "Disk full"},
    {cmos::error::input_past_end, "Input past end of file"},
    {cmos::error::bad_file_name, "Bad file name"},
    {cmos::error::too_many_files, "Too many files"},
    {cmos::error::permission_denied, "Permission denied"},
    {cmos::error::disk_not_ready, "Disk not ready"},
    {cmos::error::disk_media, "Disk-media error"},
    {cmos::error::path_file_access, "Path/File access error"},
    {cmos::error::path_not_found, "Path not found"},
};
constexpr std::string_view unknown_error_text = "Unprintable error";

// What the program stores of the table: the numbers a byte each, and the
// texts packed, the unknown error's last.
static_assert(std::all_of(std::begin(error_texts), std::end(error_texts),
                          [](const ErrorText& entry) { return entry.error.number > 0 && entry.error.number <= 0xFF; }));
// Number i belongs to line i of error_lines; both are filled in row order and must stay so.
constexpr auto error_numbers = [] {
    std::array<uint8_t, std::size(error_texts)> numbers{};
    for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<uint8_t>(error_texts[i].error.number);
    return numbers;
}();
// One line longer than error_numbers: a search that finds nothing stops at index 16, and that is
// the line of the unknown error.
constexpr auto error_lines = [] {
    std::array<std::string_view, std::size(error_texts) + 1> lines{};
    for (size_t i = 0; i < std::size(error_texts); ++i) lines[i] = error_texts[i].text;
    lines.back() = unknown_error_text;
    return lines;
}();

// Any key but y or Y means no. trap() returns next_step for both answers, so proceed_flag alone
// tells the operation which one was given.
void overwrite_question(Program& program)
{
    console::Console& console = program.console;
    console.clear_screen();
    for (int i = 0; i < 3; ++i) console.write_line("");
    console.write_line("     The file CONF.SAV exists already.  Are you sure you want to change it?");
    console.write_text("     You may destroy good data! (Y/N)");
    console::KeyValue key;
    while ((key = console.key_poll()).empty()) {
    }
    program.proceed_flag = (key == "y" || key == "Y") ? true_value : int16_t{0};
}

void missing_file_alarm(Program& program)
{
    console::Console& console = program.console;
    console.clear_screen();
    for (int i = 0; i < 3; ++i) {
        console.tone(missing_file_tone_low_hz, alarm_tone_ticks);
        console.tone(missing_file_tone_high_hz, alarm_tone_ticks);
    }
    // Static because packed takes the array as a template argument, which needs an object with a
    // fixed address.
    static constexpr std::string_view message[] = {
        "",
        "",
        "     Uh-oh!!  You've got a problem!!",
        "",
        "     The program can't find the file called CONF.SAV it uses to restore ",
        "     your CMOS RAM.  You DID run the program before to save it, DIDN'T  ",
        "     YOU???  If you did, don't panic, it's probably in another subdir-  ",
        "     ectory or on another floppy disk.  Put it in the same directory    ",
        "     as CFGVAULT.EXE and everything will be OK!!      ",
    };
    console.write_lines(packed<message>());
    press_any_key(console);
    program.menu_state = {};
}

// Every operation closes its own file on every way out, so by the time the
// trap runs file number 1 is closed already and this screen has none to close.
void disk_error_screen(Program& program)
{
    static constexpr std::string_view message[] = {
        "     There was an error in the data written to the disk.  Check to make ",
        "     sure that the disk is all right, that it's not write protected,    ",
        "     and that there was at least 250 bytes of space available.          ",
    };
    message_screen(program.console, packed<message>());
}

void write_hex_word(console::Console& console, uint16_t value)
{
    char text[4];
    platform::put_hex_digits(text + 4, value, 4);
    console.write_text(std::string_view(text, 4));
}

// Does not clear the screen, so what was there before the error stays above the report as far as
// there is room.
[[noreturn]] void fatal_report(Program& program, cmos::Error error, uint16_t code_offset)
{
    console::Console& console = program.console;
    platform::Machine& machine = console.machine();
    console.write_line("");
    console.write_text(error_text(error));
    console.write_text(" in module CFGVAULT at address ");
    write_hex_word(console, machine.code_segment());
    console.write_text(":");
    write_hex_word(console, code_offset);
    console.write_line("");
    console.write_line("");
    console.write_text("Hit any key to return to system");
    // The pause lasts 9 ticks, about half a second, and ends early if the count falls below its
    // start, as a count that begins again at midnight does.
    uint32_t start = machine.ticks();
    while (machine.ticks() - start < fatal_pause_ticks && machine.ticks() >= start) machine.idle();
    // Keys pressed before or during the pause are thrown away first; otherwise one of them would
    // close the report before it could be read.
    while (!console.key_poll().empty()) {
    }
    while (console.key_poll().empty()) {
    }
    console.write_line("");
    console.program_end(); // closes every file and undoes every hook
}

} // namespace

std::string_view error_text(cmos::Error error)
{
    size_t index = 0;
    while (index < error_numbers.size() && error_numbers[index] != error.number) ++index;
    program::PackedLines texts(packed<error_lines>());
    std::string_view text;
    // Lines are unpacked in turn and the last one read stays in text: "File not found" is at index
    // 2, so it takes three calls.
    for (size_t line = 0; line <= index; ++line) (void)texts.next(text);
    // All calls share this buffer, so a returned text holds only until the next call; copy it to
    // keep it longer.
    static std::array<char, program::longest_packed_line> kept; // outlives the reader
    std::copy(text.begin(), text.end(), kept.begin());
    return {kept.data(), text.size()};
}

void arm_trap(Program& program) { program.trap_state = TrapState::armed; }

Resume trap(Program& program, cmos::Error error)
{
    if (program.trap_state != TrapState::armed) {
        // Taken here because it must be the address trap() returns to, which lies in the code that
        // reported the error; fatal_report() would get one inside trap(). The cast keeps the low
        // 16 bits for the four printed digits.
        auto offset = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
        fatal_report(program, error, offset);
    }
    // Set before any screen is drawn, so that an error during the handling goes to the fatal
    // report instead of starting the handling again.
    program.trap_state = TrapState::handling;
    Resume resume = Resume::menu_loop;
    // A save that finds no file has nothing to overwrite, so the flag is set as if the user had
    // said yes. The same number during a restore means there is nothing to restore from, hence the
    // test of the tag.
    if (error == cmos::error::file_not_found && program.operation_tag == tag::save) {
        program.proceed_flag = true_value;
        resume = Resume::next_step;
    } else if (error == cmos::error::file_not_found && program.operation_tag == tag::restore) {
        missing_file_alarm(program);
    } else if (error == cmos::error::file_already_exists) {
        overwrite_question(program);
        resume = Resume::next_step;
    } else {
        // Whatever the other branches do not take ends here. This screen only writes, so the wait
        // and the clearing of menu_state follow it; missing_file_alarm() does both itself.
        disk_error_screen(program);
        press_any_key(program.console);
        program.menu_state = {};
    }
    // Every path that returns passes here; without it the next error, however harmless, would end
    // the program.
    arm_trap(program);
    return resume;
}

} // namespace cfgvault
