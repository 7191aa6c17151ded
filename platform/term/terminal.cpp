#include "platform/term/terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/term/terminfo.h"

namespace platform::term {

namespace {

constexpr int input_fd = 0;
constexpr int output_fd = 1;
// How long output waits for a terminal that has stopped taking it (a
// stalled connection) before the rest is dropped, and, once the user asked
// to end or suspend, for the bytes that give the terminal back.
constexpr int output_patience_ms = 2000;
constexpr int output_patience_when_leaving_ms = 50;

// The terminal's state is the open Terminal's. A signal handler cannot
// reach that object, nor touch its strings (no allocation, no lock is safe
// there), so open() publishes a plain-data copy of what a handler needs to
// put the terminal back by itself, before the terminal is changed, and
// close() withdraws it.
struct Emergency {
    volatile sig_atomic_t active = 0;
    int control_fd = -1;
    termios saved{};
    char restore[256] = {};
    size_t restore_length = 0;
};
Emergency emergency;

volatile sig_atomic_t ending = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t suspend_requested = 0;
volatile sig_atomic_t continued = 0;

// Job control may have given the terminal to another process group (the
// shell, once the program was stopped): then it is not the program's to set
// or draw on, and trying would stop it again (SIGTTOU).
bool in_foreground() { return tcgetpgrp(input_fd) == getpgrp(); }

void emergency_restore()
{
    if (!emergency.active || !in_foreground()) return;
    (void)tcsetattr(input_fd, TCSANOW, &emergency.saved);
    if (emergency.control_fd >= 0) (void)!::write(emergency.control_fd, emergency.restore, emergency.restore_length);
}

// The supervisor of a run passes on what was sent to it, so a signal sent to
// the whole process group arrives twice in quick succession: one request.
bool repeated(int number)
{
    constexpr long same_request_ns = 250'000'000;
    static timespec first{};
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    if (ending == 0) {
        first = now;
        return false;
    }
    long elapsed = (now.tv_sec - first.tv_sec) * 1'000'000'000L + (now.tv_nsec - first.tv_nsec);
    return number == ending && elapsed < same_request_ns;
}

// Leaves the terminal's keypad and attributes as the shell expects them.
std::string restore_sequence()
{
    return terminfo::output_capability("rmkx") + terminfo::output_capability("sgr0") + terminfo::output_capability("cnorm");
}

void on_ending_signal(int number)
{
    if (repeated(number)) return;
    if (ending != 0) {
        // The orderly stop did not come in time: restore and go at once.
        emergency_restore();
        _exit(128 + number);
    }
    ending = number;
}

void on_resize(int) { resized = 1; }

// With the terminal taken, the front end gives it back before it stops;
// without, there is nothing to give back.
void on_stop_request(int)
{
    if (emergency.active)
        suspend_requested = 1;
    else
        signals::stop_process();
}

void on_continue(int) { continued = 1; }

} // namespace

namespace signals {

void install()
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked poll() must wake up
    action.sa_handler = on_ending_signal;
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(number, &action, nullptr);
    action.sa_handler = on_resize;
    sigaction(SIGWINCH, &action, nullptr);
    action.sa_handler = on_stop_request;
    sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = on_continue;
    sigaction(SIGCONT, &action, nullptr);
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
}

int ending_signal() { return ending; }

bool take_resize()
{
    if (!resized) return false;
    resized = 0;
    return true;
}

bool take_suspend()
{
    if (!suspend_requested) return false;
    suspend_requested = 0;
    return true;
}

bool take_continued()
{
    if (!continued) return false;
    continued = 0;
    return true;
}

// Also called from the signal handler: only async-signal-safe calls.
void stop_process()
{
    struct sigaction stop {};
    struct sigaction kept {};
    sigemptyset(&stop.sa_mask);
    stop.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &stop, &kept);
    sigset_t only_stop;
    sigset_t mask;
    sigemptyset(&only_stop);
    sigaddset(&only_stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &only_stop, &mask);
    raise(SIGTSTP);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGTSTP, &kept, nullptr);
}

} // namespace signals

size_t write_all(int fd, std::string_view text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count > 0) {
            done += static_cast<size_t>(count);
            continue;
        }
        // A write blocked by a reader that stalls gives way to an ending signal.
        bool leaving = ending || suspend_requested;
        if (count < 0 && errno == EINTR && !leaving) continue;
        if (count < 0 && errno == EAGAIN) {
            pollfd room{fd, POLLOUT, 0};
            int ready = ::poll(&room, 1, leaving ? output_patience_when_leaving_ms : output_patience_ms);
            if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
        }
        break;
    }
    return done;
}

bool Terminal::attached() { return isatty(input_fd) && isatty(output_fd); }

bool Terminal::foreground() const { return in_foreground(); }

TerminalSize Terminal::size()
{
    winsize window{};
    if (ioctl(output_fd, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0)
        return TerminalSize{window.ws_col, window.ws_row};
    return TerminalSize{terminfo::number_capability("cols"), terminfo::number_capability("lines")};
}

Terminal::~Terminal() { close(); }

void Terminal::open(Use use)
{
    if (open_) return;
    // The terminal opened anew, so that its writes can be made not to block
    // (write_all then waits a bounded time) without changing the descriptor
    // the shell shares. With standard output going to a file or pipe, the
    // modes that make the keys send their terminfo sequences still go to the
    // terminal, which standard input is.
    const char* type = std::getenv("TERM");
    if (!type || !*type)
        throw FrontEndError("TERM is not set; it must name the terminal's type (such as xterm-256color or tmux)");
    int terminal_fd = use == Use::keys_only ? input_fd : output_fd;
    std::string path = "/proc/self/fd/" + std::to_string(terminal_fd);
    own_control_fd_.reset(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    control_fd_ = own_control_fd_ ? own_control_fd_.get() : use != Use::keys_only ? output_fd : -1;
    auto refuse = [this](const std::string& why) {
        own_control_fd_.reset();
        control_fd_ = -1;
        return FrontEndError(why);
    };
    std::string why;
    if (!terminfo::load(control_fd_ >= 0 ? control_fd_ : input_fd, why))
        throw refuse("the terminal (TERM=" + std::string(type) + ") cannot be used: " + why);
    if (terminfo::move_sequence(0, 0).empty())
        throw refuse("the terminal cannot address the cursor; a terminal such as xterm or tmux is needed");
    if (tcgetattr(input_fd, &saved_) != 0)
        throw refuse(std::string("cannot read the terminal settings: ") + std::strerror(errno));
    restore_ = restore_sequence();

    emergency.saved = saved_;
    emergency.restore_length = std::min(restore_.size(), sizeof emergency.restore);
    std::memcpy(emergency.restore, restore_.data(), emergency.restore_length);
    emergency.control_fd = control_fd_;
    emergency.active = 1;

    termios& raw = raw_;
    raw = saved_;
    raw.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Output processing stays on: a line end is still CR LF for anything
    // that reaches the terminal.
    // TCSANOW, as every change here: the others wait for the output to drain.
    // What was typed ahead is dropped where the program takes the terminal
    // for itself, kept where it writes lines as from a batch file.
    if (use != Use::lines) (void)tcflush(input_fd, TCIFLUSH);
    if (tcsetattr(input_fd, TCSANOW, &raw) != 0) {
        emergency.active = 0;
        throw refuse(std::string("cannot set the terminal to raw input: ") + std::strerror(errno));
    }
    open_ = true;
    send("smkx"); // keys send the sequences terminfo lists for them
    flush();
}

void Terminal::close()
{
    if (!open_) return;
    suspend();
    emergency.active = 0;
    own_control_fd_.reset();
    control_fd_ = -1;
    open_ = false;
}

void Terminal::suspend()
{
    if (!open_ || !foreground()) return; // the shell has it, as it had it
    write(restore_);
    flush();
    (void)tcsetattr(input_fd, TCSANOW, &saved_);
}

void Terminal::resume()
{
    if (!open_ || !foreground()) return; // continued in the background
    (void)tcsetattr(input_fd, TCSANOW, &raw_);
    send("smkx");
    flush();
}

TerminalKeeper::TerminalKeeper() { kept_ = isatty(input_fd) && tcgetattr(input_fd, &saved_) == 0; }

bool TerminalKeeper::restore() const
{
    termios now{};
    if (!kept_ || !in_foreground() || tcgetattr(input_fd, &now) != 0) return false;
    bool changed = now.c_iflag != saved_.c_iflag || now.c_oflag != saved_.c_oflag || now.c_cflag != saved_.c_cflag ||
                   now.c_lflag != saved_.c_lflag;
    if (!changed) return false;
    (void)tcsetattr(input_fd, TCSANOW, &saved_);
    sim::OwnedFd own_fd;
    if (!isatty(output_fd)) own_fd.reset(::open("/proc/self/fd/0", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    int fd = isatty(output_fd) ? output_fd : own_fd.get();
    std::string why;
    if (fd >= 0 && getenv("TERM") && terminfo::load(fd, why)) (void)write_all(fd, restore_sequence() + "\r\n");
    return true;
}

void Terminal::move_to(int row, int column) { output_ += terminfo::move_sequence(row, column); }

void Terminal::send(const char* capability) { output_ += terminfo::output_capability(capability); }

void Terminal::flush()
{
    if (control_fd_ >= 0) (void)write_all(control_fd_, output_);
    output_.clear();
}

} // namespace platform::term
