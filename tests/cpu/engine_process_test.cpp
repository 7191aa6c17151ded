// The engine's process as atsim's parent sees it: how the child ended, and
// an ending asked of a child that never answers still comes, by a bound.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "platform/cpu/engine_process.h"
#include "platform/cpu/engine_watch.h"

namespace {

using platform::cpu::EngineProcessEnd;
using platform::cpu::ParentSignals;
using platform::cpu::run_in_engine_process;

// A child that aborts, inside the engine or not.
EngineProcessEnd aborted(bool inside_engine)
{
    return run_in_engine_process([inside_engine] {
        platform::cpu::engine_watch().inside = inside_engine ? 1 : 0;
        std::abort();
        return 0;
    }, ParentSignals::passed_on);
}

TEST(EngineProcess, TheParentTellsHowTheChildEnded)
{
    EXPECT_EQ(run_in_engine_process([] { return 7; }, ParentSignals::passed_on).how, EngineProcessEnd::How::exited);
    EngineProcessEnd inside = aborted(true);
    EXPECT_EQ(inside.how, EngineProcessEnd::How::engine_fault);
    EXPECT_EQ(inside.value, SIGABRT);
    EXPECT_EQ(aborted(false).how, EngineProcessEnd::How::own_fault);
}

// A child stuck where no signal is looked at (as the engine was in a loop it
// counted as no time): the parent passes SIGTERM on, then kills it.
TEST(EngineProcess, AnEndingTheChildDoesNotAnswerComesByTheParentsBound)
{
    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)kill(getpid(), SIGTERM);
    });
    auto started = std::chrono::steady_clock::now();
    EngineProcessEnd end = run_in_engine_process([] {
        std::signal(SIGTERM, SIG_IGN);
        for (int second = 0; second < 30; ++second) sleep(1);
        return 0;
    }, ParentSignals::passed_on);
    sender.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(end.how, EngineProcessEnd::How::unanswered);
    EXPECT_EQ(end.value, SIGTERM);
    EXPECT_LT(seconds, 10.0);
    EXPECT_NE(platform::cpu::describe_fault(end).find("SIGTERM"), std::string::npos) << platform::cpu::describe_fault(end);
    // The parent's own SIGTERM is as it was: a child that answers ends as it asks.
    EXPECT_EQ(run_in_engine_process([] { return 0; }, ParentSignals::passed_on).how, EngineProcessEnd::How::exited);
}

} // namespace
