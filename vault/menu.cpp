#include "cmos/console.h"
#include "vault/cfgvault.h"
#include "vault/error_trap.h"
#include "vault/operations.h"
#include "vault/program.h"
#include "vault/title_screen.h"

namespace cfgvault {

namespace {

constexpr int box_indent = 9;
constexpr int box_width = 57;

void box_edge(cmos::Console& console, char left, char right)
{
    console.write_blanks(box_indent);
    char line[box_width + 2];
    line[0] = left;
    for (int i = 1; i <= box_width; ++i) line[i] = '\xCD';
    line[box_width + 1] = right;
    console.write_line(std::string_view(line, sizeof line));
}

void box_text(cmos::Console& console, int leading, std::string_view text)
{
    console.write_blanks(box_indent);
    console.write_text("\xBA");
    console.write_blanks(leading);
    console.write_text(text);
    console.write_blanks(box_width - leading - static_cast<int>(text.size()));
    console.write_line("\xBA");
}

void menu_screen(Program& program)
{
    cmos::Console& console = program.console;
    program.operation_tag = {};
    console.clear_screen();
    console.write_line("");
    box_edge(console, '\xC9', '\xBB');
    box_text(console, 11, "CMOS RAM Save/Restore Program");
    box_text(console, 8, "Keep a copy of your AT's setup safe on disk");
    box_edge(console, '\xC8', '\xBC');
    console.write_line("");
    console.write_line("          Desired Function:");
    console.write_line("");
    console.write_line("          1: About the CMOS RAM");
    console.write_line("          2: Save the contents of your CMOS RAM to a disk file");
    console.write_line("          3: Restore the CMOS RAM from the disk file");
    console.write_line("          4: Set the CMOS clock     ");
    console.write_line("          5: Exit");
    console.write_line("");
    program.menu_state = menu_drawn;
}

} // namespace

void run(platform::Machine& machine)
{
    Program program(machine);
    arm_trap(program);
    program.proceed_flag = 0;
    title_screen(program.console);
    for (;;) {
        if (program.menu_state != menu_drawn) menu_screen(program);
        cmos::KeyValue key = program.console.key_poll();
        if (key == "1") {
            program.operation_tag = tag::about;
            about(program);
        } else if (key == "2") {
            program.operation_tag = tag::save;
            save(program);
        } else if (key == "3") {
            program.operation_tag = tag::restore;
            restore(program);
        } else if (key == "4") {
            program.operation_tag = tag::clock;
            clock(program);
        } else if (key == "5") {
            program.console.program_end();
        }
    }
}

} // namespace cfgvault
