#pragma once
// Draws the simulated 80x25 screen in the top left corner of the terminal,
// sending only the cells that changed since the last paint. A terminal too
// small for the screen gets one line saying so until it is large enough.
#include <array>
#include <cstdint>
#include <string>

#include "platform/sim/sim_machine.h"
#include "platform/term/terminal.h"

namespace platform::term {

class ScreenPainter {
public:
    ScreenPainter(Terminal& terminal, std::string program_name);

    // Pushes what the terminal shows into its scroll-back and starts on an
    // empty screen, as a DOS program that takes the screen finds it.
    void take_screen();
    void resized() { size_known_ = false; }
    void paint(sim::SimMachine& machine);
    // The last paint, then the cursor on the line below the drawn screen so
    // that the shell's prompt comes after it.
    void leave(sim::SimMachine& machine);

private:
    static constexpr int columns = sim::SimMachine::columns;
    static constexpr int rows = sim::SimMachine::rows;
    bool fits();
    void paint_row(sim::SimMachine& machine, int row, int first, int last);

    Terminal& terminal_;
    std::string program_name_;
    std::array<uint8_t, columns * rows> shown_{};
    bool shown_valid_ = false;
    platform::Cursor shown_cursor_{};
    bool cursor_shown_ = false; // shown_cursor_ is where the terminal's cursor is
    TerminalSize size_{};
    bool size_known_ = false;
    bool too_small_shown_ = false;
};

} // namespace platform::term
