/*
 * Carries the program from its command line to its end: run() reads the switches, arms the error
 * trap, shows the title and then loops over single key presses. Operations return to this loop,
 * and menu_state tells it whether the menu must be drawn again.
 */
#include "console/box_lines.h"
#include "console/console.h"
#include "program/command_line.h"
#include "vault/cfgvault.h"
#include "vault/error_trap.h"
#include "vault/operations.h"
#include "vault/packed_lines.h"
#include "vault/program.h"
#include "vault/title_screen.h"

namespace cfgvault {

namespace {

constexpr int title_box_width = 57;

void menu_screen(Program& program)
{
    console::Console& console = program.console;
    program.operation_tag = {};
    console.clear_screen();
    console.write_line("");
    console::write_top_frame(console, title_box_width);
    console::write_box_text(console, title_box_width, "CMOS RAM Save/Restore Program", 11);
    console::write_box_text(console, title_box_width, "Keep a copy of your AT's setup safe on disk", 8);
    console::write_bottom_frame(console, title_box_width);
    static constexpr std::string_view functions[] = {
        "",
        "          Desired Function:",
        "",
        "          1: About the CMOS RAM",
        "          2: Save the contents of your CMOS RAM to a disk file",
        "          3: Restore the CMOS RAM from the disk file",
        "          4: Set the CMOS clock     ",
        "          5: Exit",
        "",
    };
    console.write_lines(packed<functions>());
    // Without this the loop would clear and redraw the screen on every poll.
    program.menu_state = menu_drawn;
}

static_assert(program::command_line::fits_help_screen(help_text));
constexpr const program::PackedText& packed_help = packed<program::crlf_lines_of<help_text>>();

} // namespace

void run(platform::Machine& machine)
{
    // Any other command line but /X is ignored, as it always was.
    namespace command_line = program::command_line;
    Program program(machine);
    std::string_view tail = machine.command_tail();
    command_line::Switch word;
    while (command_line::take_switch(tail, word)) {
        if (command_line::is_help_switch(word.text())) command_line::show_help(machine, packed_help, command_line::exit_help);
        if (command_line::switch_letter(word.text()) == command_line::whole_cmos_letter) program.whole_cmos = true;
    }
    // Must come before the first operation, because trap() treats an error as fatal while it is
    // not armed.
    arm_trap(program);
    program.proceed_flag = 0;
    title_screen(program.console);
    for (;;) {
        if (program.menu_state != menu_drawn) menu_screen(program);
        // With no key waiting the value is empty and matches no branch, so the loop simply polls
        // again.
        console::KeyValue key = program.console.key_poll();
        if (key == "1") {
            program.operation_tag = tag::about;
            about(program);
        } else if (key == "2") {
            // Set before the call, since trap() reads the tag while save() runs to tell its
            // missing file from that of a restore.
            program.operation_tag = tag::save;
            save(program);
        } else if (key == "3") {
            program.operation_tag = tag::restore;
            restore(program);
        } else if (key == "4") {
            program.operation_tag = tag::clock;
            clock(program);
        } else if (key == "5") {
            // The only way out of the loop; run() is declared noreturn, so this call must not come
            // back.
            program.console.program_end();
        }
    }
}

} // namespace cfgvault
