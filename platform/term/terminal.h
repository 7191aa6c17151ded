#pragma once
// The user's terminal as the front end uses it: in its normal screen (no
// alternate screen, so what was drawn last stays when the program ends),
// with raw key input and cursor addressing from terminfo. Every way out
// puts it back as it was: the destructor, and a second ending signal that
// arrives while the program cannot stop in an orderly way.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <termios.h>

#include "platform/sim/owned_fd.h"
#include "platform/sim/run_end.h"

namespace platform::term {

struct TerminalSize {
    int columns = 0;
    int rows = 0;
};

// Ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT), resizes and job
// control (SIGTSTP, SIGCONT) are noted here; the front end's idle loop acts
// on them. While no terminal is open, SIGTSTP stops the process at once, as
// it would any program. SIGPIPE is ignored so that a closed pipe shows as a
// failed write.
namespace signals {
void install();
int ending_signal();   // 0 while none arrived
bool take_resize();    // true once after each resize
bool take_suspend();   // true once after each SIGTSTP
bool take_continued(); // true once after each SIGCONT
// Stops the process as SIGTSTP does by default; returns once it is continued.
void stop_process();
} // namespace signals

class Terminal {
public:
    Terminal() = default;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal();

    // Standard input and output are both terminals.
    static bool attached();
    static TerminalSize size();

    // What the program shows in the terminal: the simulated screen; lines
    // (its standard output, or the lines it writes before it takes the
    // screen), which keep what was typed ahead for the program; or nothing
    // (its output goes elsewhere, only its keys come from here).
    enum class Use : uint8_t { screen, lines, keys_only };

    // Raw input, keypad transmit mode, terminfo loaded. Throws FrontEndError.
    // Once open, it stays so for any other use: a program that writes lines
    // and then takes the screen keeps its keys.
    void open(Use use);
    // Puts every setting back; safe to call more than once.
    void close();
    // Job control: the terminal as the shell had it while the program is
    // stopped, then raw input and keypad transmit mode again.
    void suspend();
    void resume();
    bool is_open() const { return open_; }
    // The program's process group is the terminal's foreground one: after
    // job control gave the terminal to the shell it is not the program's
    // to set or draw on, and suspend() and resume() leave it alone.
    bool foreground() const;

    // Output is gathered and sent by flush(); errors of a terminal that has
    // gone away are ignored, as there is no one left to tell.
    void write(std::string_view text) { output_ += text; }
    void move_to(int row, int column);
    void send(const char* capability); // a terminfo output capability by name
    void flush();

private:
    bool open_ = false;
    int control_fd_ = -1; // where cursor addressing and modes go: own_control_fd_ or standard output
    sim::OwnedFd own_control_fd_;
    termios saved_{}; // as the shell had it
    termios raw_{};   // as the program has it
    std::string restore_; // what puts the keypad, attributes and cursor back
    std::string output_;
};

// The terminal's settings before a run, for a process that outlives the one
// that ran it: when that one died with the terminal still raw, restore()
// puts the settings and the modes back, as Terminal::close() would have.
class TerminalKeeper {
public:
    TerminalKeeper(); // keeps nothing when standard input is no terminal
    // Whether the terminal had been left changed (and is now put back).
    bool restore() const;

private:
    bool kept_ = false;
    termios saved_{};
};

// Writes all of the text to a descriptor; gives the bytes written. Every
// wait is bounded: a descriptor that does not block (the terminal's) waits
// a few seconds at most for room, and an ending signal cuts any write short.
size_t write_all(int fd, std::string_view text);

} // namespace platform::term
