#include "platform/cpu/engine_process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::cpu {

namespace {

EngineWatch own_watch;
EngineWatch* placed_watch = &own_watch;

// What a program fault (and the engine's) ends a process with.
constexpr std::array fatal_signals{SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS, SIGTRAP, SIGKILL, SIGXCPU, SIGXFSZ};
// What the parent passes on to the child while it waits.
constexpr std::array passed_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

bool fatal(int number)
{
    for (int fatal_signal : fatal_signals)
        if (number == fatal_signal) return true;
    return false;
}

volatile pid_t running_child = 0;

// The child answers an ending signal between two slices of the program; one
// that does not within this time is stuck where nothing can reach it, and is
// killed, so that an ending asked for always comes.
constexpr unsigned answer_seconds = 3;
volatile sig_atomic_t ending_asked = 0; // the first ending signal the parent got
volatile sig_atomic_t killed_unanswered = 0;

bool ending(int number) { return number == SIGINT || number == SIGTERM || number == SIGHUP || number == SIGQUIT; }

// Only what a user or a program sent to this process: the terminal's own
// signals reach the whole process group, the child included, already.
void pass_on(int number, siginfo_t* info, void*)
{
    bool sent = info && (info->si_code == SI_USER || info->si_code == SI_QUEUE);
    if (sent && running_child > 0) (void)kill(running_child, number);
    if (ending(number) && running_child > 0 && !ending_asked) {
        ending_asked = number;
        (void)alarm(answer_seconds);
    }
}

void unanswered(int)
{
    if (running_child <= 0) return;
    killed_unanswered = 1;
    (void)kill(running_child, SIGKILL);
}

// The parent's handlers, put back on every way out.
class PassedOn {
public:
    explicit PassedOn(bool active) : active_(active)
    {
        if (!active_) return;
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        action.sa_sigaction = pass_on;
        for (size_t index = 0; index < passed_signals.size(); ++index)
            sigaction(passed_signals[index], &action, &kept_[index]);
        struct sigaction timer {};
        sigemptyset(&timer.sa_mask);
        timer.sa_flags = SA_RESTART;
        timer.sa_handler = unanswered;
        sigaction(SIGALRM, &timer, &kept_alarm_);
    }
    ~PassedOn()
    {
        if (!active_) return;
        (void)alarm(0);
        sigaction(SIGALRM, &kept_alarm_, nullptr);
        for (size_t index = 0; index < passed_signals.size(); ++index) sigaction(passed_signals[index], &kept_[index], nullptr);
    }
    PassedOn(const PassedOn&) = delete;
    PassedOn& operator=(const PassedOn&) = delete;

private:
    bool active_;
    std::array<struct sigaction, passed_signals.size()> kept_{};
    struct sigaction kept_alarm_ {};
};

// Shared with the child for one run; unmapped on every way out.
class SharedWatch {
public:
    SharedWatch()
    {
        void* memory = mmap(nullptr, sizeof(EngineWatch), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::runtime_error(std::string("cannot share memory with the engine: ") + std::strerror(errno));
        watch_ = new (memory) EngineWatch();
    }
    ~SharedWatch() { munmap(watch_, sizeof(EngineWatch)); }
    SharedWatch(const SharedWatch&) = delete;
    SharedWatch& operator=(const SharedWatch&) = delete;
    EngineWatch* get() const { return watch_; }

private:
    EngineWatch* watch_ = nullptr;
};

[[noreturn]] void be_the_child(const std::function<int()>& body, EngineWatch* shared)
{
    become_engine_process(shared);
    int status = 1;
    try {
        status = body();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stopped by an internal error: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "stopped by an internal error\n");
    }
    std::fflush(nullptr);
    _exit(status);
}

} // namespace

EngineWatch& engine_watch() { return *placed_watch; }

void place_engine_watch(EngineWatch* shared) { placed_watch = shared ? shared : &own_watch; }

EngineProcessEnd run_in_engine_process(const std::function<int()>& body, ParentSignals signals)
{
    SharedWatch shared;
    std::fflush(nullptr); // nothing buffered is written twice
    ending_asked = 0;
    killed_unanswered = 0;
    PassedOn passed(signals == ParentSignals::passed_on);
    pid_t child = fork();
    if (child < 0) throw std::runtime_error(std::string("cannot start the engine's process: ") + std::strerror(errno));
    if (child == 0) be_the_child(body, shared.get());
    running_child = child;
    int status = 0;
    for (;;) {
        pid_t waited = waitpid(child, &status, signals == ParentSignals::passed_on ? WUNTRACED : 0);
        if (waited < 0 && errno == EINTR) continue;
        if (waited < 0) {
            running_child = 0;
            throw std::runtime_error(std::string("lost the engine's process: ") + std::strerror(errno));
        }
        if (WIFSTOPPED(status)) {
            (void)raise(SIGSTOP); // continued with it by the shell's SIGCONT to the group
            continue;
        }
        break;
    }
    running_child = 0; // an alarm still to come finds no child, and PassedOn cancels it
    EngineProcessEnd end = engine_process_end(status, *shared.get());
    if (killed_unanswered && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        end.how = EngineProcessEnd::How::unanswered;
        end.value = ending_asked;
    }
    return end;
}

void become_engine_process(EngineWatch* shared)
{
    struct sigaction plain {};
    sigemptyset(&plain.sa_mask);
    plain.sa_handler = SIG_DFL;
    for (int number : fatal_signals)
        if (number != SIGKILL) sigaction(number, &plain, nullptr);
    for (int number : passed_signals) sigaction(number, &plain, nullptr);
    sigaction(SIGALRM, &plain, nullptr);
    place_engine_watch(shared);
}

EngineProcessEnd engine_process_end(int wait_status, const EngineWatch& watch)
{
    EngineWatch seen{};
    seen.inside = watch.inside;
    seen.slice_cs = watch.slice_cs;
    seen.slice_ip = watch.slice_ip;
    seen.last_linear = watch.last_linear;
    if (WIFEXITED(wait_status)) return EngineProcessEnd{EngineProcessEnd::How::exited, WEXITSTATUS(wait_status), seen};
    int number = WTERMSIG(wait_status);
    if (!fatal(number)) return EngineProcessEnd{EngineProcessEnd::How::signalled, number, seen};
    return EngineProcessEnd{seen.inside ? EngineProcessEnd::How::engine_fault : EngineProcessEnd::How::own_fault, number, seen};
}

std::string signal_name(int number)
{
    const char* abbreviation = sigabbrev_np(number);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(number);
}

std::string describe_fault(const EngineProcessEnd& end)
{
    if (end.how == EngineProcessEnd::How::unanswered)
        return "the processor did not stop within " + std::to_string(answer_seconds) + " s of " + signal_name(end.value) +
               " and was ended";
    if (end.how != EngineProcessEnd::How::engine_fault)
        return "internal error (" + signal_name(end.value) + ")";
    // Where: the last instruction the engine ran in this slice, or the
    // slice's first, which it was about to translate.
    const EngineWatch& at = end.watch;
    uint32_t base = uint32_t{at.slice_cs} * 16;
    char where[64];
    if (at.last_linear == no_address)
        std::snprintf(where, sizeof where, "at %04Xh:%04Xh", at.slice_cs, at.slice_ip);
    else if (at.last_linear >= base && at.last_linear - base <= 0xFFFF)
        std::snprintf(where, sizeof where, "after %04Xh:%04Xh", at.slice_cs, at.last_linear - base);
    else
        std::snprintf(where, sizeof where, "after linear address %05Xh", at.last_linear);
    return "CPU library fault (" + signal_name(end.value) + ") " + where;
}

} // namespace platform::cpu
