/*
 * Keeps a copy of the character codes last drawn and sends the terminal only where the simulated
 * text page differs from it. Drawing gathers in the Terminal object until a flush, so a paint goes
 * out together with its final cursor position. Clearing the terminal must blank the copy too, or
 * cells would wrongly count as already shown.
 */
#include "platform/term/screen_painter.h"

#include "platform/term/cp437.h"

namespace platform::term {

ScreenPainter::ScreenPainter(Terminal& terminal, std::string program_name)
    : terminal_(terminal), program_name_(std::move(program_name))
{
}

void ScreenPainter::take_screen()
{
    TerminalSize size = Terminal::size();
    // From the bottom row each newline scrolls the terminal by one, so a 30-row terminal moves 30
    // lines up and out instead of having them erased.
    terminal_.move_to(std::max(size.rows, 1) - 1, 0);
    for (int line = 0; line < size.rows; ++line) terminal_.write("\n");
    terminal_.send("sgr0");
    terminal_.move_to(0, 0);
    terminal_.flush();
    shown_.fill(' ');
    shown_valid_ = true; // the screen is blank now, as the simulated one starts
    cursor_shown_ = false;
}

bool ScreenPainter::fits()
{
    if (!size_known_) {
        size_ = Terminal::size();
        size_known_ = true;
    }
    bool fits = size_.columns >= columns && size_.rows >= rows;
    if (!fits && !too_small_shown_) {
        terminal_.send("clear");
        terminal_.write(program_name_ + " needs a terminal of at least 80 columns and 25 rows (this one has " +
                        std::to_string(size_.columns) + "x" + std::to_string(size_.rows) +
                        "); enlarge it to go on.");
        terminal_.flush();
        too_small_shown_ = true;
    }
    if (fits && too_small_shown_) {
        terminal_.send("clear");
        shown_.fill(' ');
        too_small_shown_ = false;
        // The clear moved the terminal's cursor, so the next paint must place it even if no cell
        // differs.
        cursor_shown_ = false;
    }
    return fits;
}

void ScreenPainter::paint_row(sim::SimMachine& machine, int row, int first, int last)
{
    terminal_.move_to(row, first);
    std::string cells;
    for (int column = first; column <= last; ++column) {
        uint8_t code = machine.text_page().character_at(row, column);
        cells += cp437_glyph(code);
        shown_[static_cast<size_t>(row * columns + column)] = code;
    }
    terminal_.write(cells);
}

// Every cell is compared: a program on the processor writes the text page
// itself, with nothing to tell that it did.
void ScreenPainter::paint(sim::SimMachine& machine)
{
    if (!fits()) return;
    bool changed = false;
    for (int row = 0; row < rows; ++row) {
        // One span covers a row's changes: with columns 5 and 70 changed, cells 5 to 70 are sent
        // after a single cursor move.
        int first = -1;
        int last = -1;
        for (int column = 0; column < columns; ++column) {
            bool same = shown_valid_ && shown_[static_cast<size_t>(row * columns + column)] == machine.text_page().character_at(row, column);
            if (same) continue;
            if (first < 0) first = column;
            last = column;
        }
        if (first < 0) continue;
        paint_row(machine, row, first, last);
        changed = true;
    }
    shown_valid_ = true;
    platform::Cursor cursor = machine.cursor();
    bool cursor_moved = !cursor_shown_ || cursor.row != shown_cursor_.row || cursor.column != shown_cursor_.column;
    if (!changed && !cursor_moved) return; // nothing to send
    // Drawing leaves the terminal's cursor behind the last cell sent, so it is put back even when
    // the simulated one stayed.
    terminal_.move_to(cursor.row, cursor.column);
    terminal_.flush();
    shown_cursor_ = cursor;
    cursor_shown_ = true;
}

void ScreenPainter::leave(sim::SimMachine& machine)
{
    paint(machine);
    if (too_small_shown_) {
        terminal_.write("\r\n");
        terminal_.flush();
        return;
    }
    // The prompt comes where DOS would put it, at the cursor, unless the
    // cursor's row or a row below it holds text.
    auto blank = [&](int row) { return machine.text_page().row_text(row).find_first_not_of(' ') == std::string::npos; };
    // Ends as the row for the prompt: with the cursor on row 3 and the lowest text on row 10 it is
    // 11; text on row 24 gives 25.
    int below = machine.cursor().row;
    for (int row = rows - 1; row >= below; --row) {
        if (!blank(row)) {
            below = row + 1;
            break;
        }
    }
    // Row 25 exists in a 30-row terminal but not in one of 25.
    if (below < size_.rows) {
        terminal_.move_to(below, 0);
    } else {
        terminal_.move_to(size_.rows - 1, 0);
        terminal_.write("\n"); // the screen's top row goes to the scroll-back
    }
    terminal_.flush();
}

} // namespace platform::term
