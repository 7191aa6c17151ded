#pragma once
// The terminal front end of the simulated AT: runs its clock in real time,
// feeds the keys typed in the terminal to its keyboard, and shows its screen
// (or its standard output) to the user. It is the machine's driver: every
// time a program polls, idle() waits here for a key or for the next clock
// tick, so a waiting program costs no processor time and a key still
// answers at once. A program that never polls is looked after between the
// processor's slices by between_slices(), so that it too gets its keys, is
// repainted, and can be suspended and ended.
#include <chrono>
#include <optional>
#include <string>

#include "platform/sim/sim_machine.h"
#include "platform/term/key_decoder.h"
#include "platform/term/screen_painter.h"
#include "platform/term/terminal.h"

namespace platform::term {

// How a program meets the user.
enum class Presentation : uint8_t {
    // Takes the terminal's screen as a DOS program takes the PC's.
    screen,
    // Writes lines below the shell's output, as a program run from a batch
    // file does, until it clears the screen: from then on it takes the screen.
    lines_until_cleared,
    // As lines_until_cleared, but needs a terminal for its keys; when
    // standard output is redirected, its standard output goes there and
    // only its keys come from the terminal.
    lines_until_cleared_or_redirected_output,
    // Writes only to standard output and reads no keys; needs no terminal.
    standard_output,
};

// The one key chord that no DOS program gets: it ends the run from its own
// terminal, as Ctrl+C would on Linux (Ctrl+C and Ctrl+Break stay the
// program's keys, as on DOS). Ctrl+] is telnet's escape for the same need.
constexpr char stop_chord_byte = 0x1D;
constexpr const char* stop_chord_name = "Ctrl+]";
constexpr int exit_stop_chord = 130; // as a shell gives a program ended by Ctrl+C

class FrontEnd final : public sim::Driver {
public:
    FrontEnd(sim::SimMachine& machine, std::string program_name, Presentation presentation);
    ~FrontEnd();

    // Whether this terminal will do; throws FrontEndError with the one line
    // that says what is needed.
    void check() const;
    void start();
    // The final screen or line stays; the terminal gets its settings back.
    void finish();

    void idle(sim::SimMachine& machine) override;
    // Cheap enough for every slice: signals are acted on at once, the
    // keys read and the screen painted a few times a second of real time.
    void between_slices();
    uint16_t write_standard_output(sim::SimMachine& machine, std::string_view text) override;

private:
    // unattended: the program took the screen with no terminal to show it on.
    enum class Mode : uint8_t { lines, screen, keys_only, output_only, unattended };

    void take_screen();
    void take_keys();
    void keep_pace();
    void suspend();
    void resume();
    void ring_bell_for_new_tones(bool run_over = false);
    void before_scroll(sim::SimMachine& machine, platform::Window window, uint8_t lines);
    void echo_row(int row, bool line_end);
    void act_on_signals();
    void show_output();
    void catch_up_clock();
    int milliseconds_to_next_tick() const;
    void read_keys();

    sim::SimMachine& machine_;
    std::string program_name_;
    Presentation presentation_;
    Mode mode_ = Mode::output_only;
    Terminal terminal_;
    ScreenPainter painter_;
    std::optional<KeyDecoder> decoder_;
    std::chrono::steady_clock::time_point started_;
    uint64_t machine_microseconds_at_start_ = 0;
    std::chrono::steady_clock::time_point last_key_byte_;
    std::chrono::steady_clock::time_point next_busy_look_;
    uint64_t tones_rung_ = 0;
    std::chrono::steady_clock::time_point next_bell_;
    bool output_is_terminal_ = false;
};

} // namespace platform::term
