#include "platform/term/front_end.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "platform/sim/keystrokes.h"
#include "platform/term/cp437.h"

namespace platform::term {

namespace {

constexpr int input_fd = 0;
constexpr int output_fd = 1;
constexpr uint8_t last_row = sim::SimMachine::rows - 1;
constexpr uint8_t last_column = sim::SimMachine::columns - 1;

bool whole_screen(platform::Window window)
{
    return window.top == 0 && window.left == 0 && window.bottom == last_row && window.right == last_column;
}

std::string trimmed_row(sim::SimMachine& machine, int row)
{
    std::string text = machine.text_page().row_text(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

} // namespace

FrontEnd::FrontEnd(sim::SimMachine& machine, std::string program_name, Presentation presentation)
    : machine_(machine), program_name_(program_name), presentation_(presentation), painter_(terminal_, program_name)
{
}

FrontEnd::~FrontEnd()
{
    machine_.scroll_observer = nullptr;
    machine_.set_driver(nullptr);
}

void FrontEnd::check() const
{
    bool redirected = presentation_ == Presentation::lines_until_cleared_or_redirected_output && !isatty(output_fd);
    if (presentation_ == Presentation::standard_output || presentation_ == Presentation::lines_until_cleared) return;
    if (redirected) {
        if (!isatty(input_fd)) throw FrontEndError("needs a terminal to read its keys from (standard input)");
        return;
    }
    if (!Terminal::attached())
        throw FrontEndError("needs a terminal of at least 80x25 on standard input and output");
    TerminalSize size = Terminal::size();
    if (size.columns < sim::SimMachine::columns || size.rows < sim::SimMachine::rows)
        throw FrontEndError("needs a terminal of at least 80 columns and 25 rows; this one has " +
                            std::to_string(size.columns) + "x" + std::to_string(size.rows));
}

void FrontEnd::start()
{
    output_is_terminal_ = isatty(output_fd);
    started_ = std::chrono::steady_clock::now();
    machine_microseconds_at_start_ = machine_.microseconds();
    machine_.set_driver(this);
    // As DOS leaves it after the shell's last line: the cursor on row 25.
    machine_.set_cursor(platform::Cursor{last_row, 0});
    machine_.scroll_observer = [this](sim::SimMachine& machine, platform::Window window, uint8_t lines) {
        before_scroll(machine, window, lines);
    };
    switch (presentation_) {
    case Presentation::screen: take_screen(); break;
    case Presentation::lines_until_cleared_or_redirected_output:
        if (isatty(output_fd)) {
            mode_ = Mode::lines;
            take_keys();
            break;
        }
        machine_.redirect_standard_output(true);
        terminal_.open(Terminal::Use::keys_only);
        decoder_.emplace();
        mode_ = Mode::keys_only;
        break;
    case Presentation::lines_until_cleared:
        mode_ = Mode::lines;
        take_keys();
        break;
    case Presentation::standard_output:
        machine_.redirect_standard_output(true);
        mode_ = Mode::output_only;
        take_keys();
        break;
    }
}

// A program that can do without the terminal's keys still gets them when
// they come from a terminal: they are its keys as on DOS, and the stop
// chord among them ends it whatever it shows. A terminal that cannot be
// set up leaves it without, and Ctrl+C ends it as it ends any command.
void FrontEnd::take_keys()
{
    if (!isatty(input_fd)) return;
    try {
        terminal_.open(isatty(output_fd) ? Terminal::Use::lines : Terminal::Use::keys_only);
        decoder_.emplace();
    } catch (const FrontEndError&) {
    }
}

void FrontEnd::take_screen()
{
    terminal_.open(Terminal::Use::screen);
    decoder_.emplace();
    painter_.take_screen();
    mode_ = Mode::screen;
}

void FrontEnd::finish()
{
    machine_.scroll_observer = nullptr;
    ring_bell_for_new_tones(true);
    // Ended while stopped, the program gave the terminal back already.
    if (mode_ == Mode::screen && terminal_.foreground()) painter_.leave(machine_);
    if (mode_ == Mode::lines && machine_.cursor().column > 0) echo_row(machine_.cursor().row, true);
    terminal_.close();
}

// A program that writes line by line ends each line by scrolling the rows
// above the cursor up by one; the row that moves up is a finished line. A
// program that clears the whole screen wants the screen for itself.
void FrontEnd::before_scroll(sim::SimMachine& machine, platform::Window window, uint8_t lines)
{
    if (mode_ != Mode::lines) return;
    bool blanks_window = lines == 0 || lines > window.bottom - window.top;
    if (blanks_window) {
        if (!whole_screen(window)) return;
        if (Terminal::attached()) {
            take_screen();
            return;
        }
        // A batch run without a terminal (cron, a pipe) still wants the
        // program's exit code: the screen goes unseen, said in one line,
        // and each wait for a key is answered at once.
        std::string line = program_name_ + ": its report needs a terminal and was not shown\n";
        (void)write_all(2, line);
        mode_ = Mode::unattended;
        return;
    }
    bool full_width = window.left == 0 && window.right == last_column;
    if (lines == 1 && full_width && machine.cursor().row == window.bottom) echo_row(window.bottom, true);
}

void FrontEnd::echo_row(int row, bool line_end)
{
    std::string text = cp437_to_utf8(trimmed_row(machine_, row));
    if (line_end) text += '\n';
    (void)write_all(output_fd, text);
}

uint16_t FrontEnd::write_standard_output(sim::SimMachine& machine, std::string_view text)
{
    if (!machine.standard_output_redirected()) return static_cast<uint16_t>(text.size()); // on the screen already
    // A terminal is shown the characters, as the screen would show them;
    // only a file or pipe gets the program's own bytes. There DOS ends
    // lines with CR LF; on Linux a line ends with LF alone.
    std::string shown;
    if (output_is_terminal_) {
        shown = cp437_to_terminal_text(text);
    } else {
        for (char c : text)
            if (c != '\r') shown += c;
    }
    size_t written = write_all(output_fd, shown);
    return static_cast<uint16_t>(written == shown.size() ? text.size() : std::min(written, text.size() - 1));
}

// While the machine's time is ahead of real time the program waits: for
// the difference, or until a key or a signal wants an answer sooner. Far
// behind (stopped by job control, or a processor slower than its pace),
// the machine's time catches up at once, as at a wait.
void FrontEnd::keep_pace()
{
    constexpr int64_t slack_microseconds = 2000; // a slice or so
    constexpr int64_t most_lag_microseconds = 100'000;
    constexpr int most_wait_ms = 50;
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started_);
    auto ahead = static_cast<int64_t>(machine_.microseconds() - machine_microseconds_at_start_) - elapsed.count();
    if (ahead < -most_lag_microseconds) catch_up_clock();
    if (ahead <= slack_microseconds) return;
    pollfd input{decoder_ ? input_fd : -1, POLLIN, 0};
    (void)::poll(&input, 1, static_cast<int>(std::min<int64_t>(ahead / 1000, most_wait_ms)));
    if (input.revents) next_busy_look_ = {}; // the key is read at once
}

void FrontEnd::catch_up_clock()
{
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started_);
    uint64_t target = machine_microseconds_at_start_ + static_cast<uint64_t>(elapsed.count());
    if (target > machine_.microseconds()) machine_.advance_microseconds(target - machine_.microseconds());
}

int FrontEnd::milliseconds_to_next_tick() const
{
    return static_cast<int>((machine_.microseconds_to_next_tick() + 999) / 1000);
}

// Takes what was typed, without waiting.
void FrontEnd::read_keys()
{
    pollfd input{input_fd, POLLIN, 0};
    auto now = std::chrono::steady_clock::now();
    if (::poll(&input, 1, 0) > 0) {
        char bytes[256];
        ssize_t count = ::read(input_fd, bytes, sizeof bytes);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (count <= 0) throw Interrupted{SIGHUP}; // the terminal is gone
        std::string_view typed(bytes, static_cast<size_t>(count));
        // No terminal sends this byte inside a key's sequence.
        if (typed.find(stop_chord_byte) != std::string_view::npos) throw StopChordTyped{};
        decoder_->feed(typed);
        last_key_byte_ = now;
    }
    bool settled = now - last_key_byte_ >= std::chrono::milliseconds(KeyDecoder::escape_delay_ms);
    while (auto word = decoder_->next(settled)) machine_.keyboard().press_key(*word);
}

// Job control: what the shell had while stopped, the program's screen again
// once continued.
void FrontEnd::suspend()
{
    if (mode_ == Mode::screen && terminal_.foreground()) painter_.leave(machine_);
    terminal_.suspend();
    signals::stop_process();
}

void FrontEnd::resume()
{
    terminal_.resume();
    if (mode_ != Mode::screen || !terminal_.foreground()) return;
    painter_.resized(); // it may have been resized while stopped
    painter_.take_screen();
}

// The terminal's bell is no tone of a chosen pitch or length, but it tells
// that one started: once for each, but never more often than a few times a
// second, however fast the program moves the speaker gate. The tones that
// start meanwhile share the next bell; the last of a run still rings.
void FrontEnd::ring_bell_for_new_tones(bool run_over)
{
    constexpr auto bell_interval = std::chrono::milliseconds(200);
    uint64_t started = machine_.speaker().tones_started();
    if (tones_rung_ == started) return;
    auto now = std::chrono::steady_clock::now();
    if (now < next_bell_ && !run_over) return;
    tones_rung_ = started;
    next_bell_ = now + bell_interval;
    if (terminal_.is_open()) {
        terminal_.write("\a");
        terminal_.flush();
        return;
    }
    for (int fd : {output_fd, 2}) {
        if (isatty(fd)) {
            (void)write_all(fd, "\a");
            return;
        }
    }
}

void FrontEnd::act_on_signals()
{
    if (int signal = signals::ending_signal()) throw Interrupted{signal};
    if (signals::take_suspend()) suspend();
    if (signals::take_continued()) resume();
}

void FrontEnd::show_output()
{
    ring_bell_for_new_tones();
    if (mode_ != Mode::screen) return;
    if (signals::take_resize()) painter_.resized();
    painter_.paint(machine_);
}

void FrontEnd::idle(sim::SimMachine&)
{
    if (mode_ == Mode::unattended && machine_.keyboard().buffered_keystrokes() == 0) machine_.keyboard().press_key(sim::keystroke::enter);
    act_on_signals();
    catch_up_clock();
    show_output();
    int timeout = milliseconds_to_next_tick();
    if (decoder_ && decoder_->undecided()) timeout = std::min(timeout, KeyDecoder::escape_delay_ms);
    // A key, a signal or the tick ends the wait; without keys to read only time passes.
    pollfd input{decoder_ ? input_fd : -1, POLLIN, 0};
    (void)::poll(&input, 1, timeout);
    catch_up_clock();
    if (decoder_) read_keys();
    act_on_signals();
}

// The program's time is the instructions it runs, so the clock is left to
// the processor here; but the processor keeps its pace, so that the
// machine's clock (the chip's time that is saved with it) never runs ahead
// of real time.
void FrontEnd::between_slices()
{
    constexpr auto look_interval = std::chrono::milliseconds(50);
    act_on_signals();
    keep_pace();
    auto now = std::chrono::steady_clock::now();
    if (now < next_busy_look_) return;
    next_busy_look_ = now + look_interval;
    if (decoder_) read_keys();
    show_output();
}

} // namespace platform::term
