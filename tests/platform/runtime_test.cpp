/*
 * Checks a coroutine runtime from the outside: time-outs, races and joins, then channels within
 * and across threads, then child processes. Where a test needs coroutines on its own thread, it
 * hands run() a lambda that stores results in the test's locals, and the checks after run() read
 * them, so run() must return with the work finished. Checks made inside a coroutine are EXPECT,
 * because ASSERT expands to a plain return, which a coroutine may not contain. Result variables
 * start at values that the tested path could not leave there, so a step that was skipped shows up
 * as a failure.
 */
#include "platform/runtime/runtime.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include "platform/runtime/channel.h"
#include "platform/runtime/process.h"

using namespace std::chrono_literals;
using runtime::Task;

namespace {

// Sets a flag when the coroutine frame holding it is destroyed, cancelled or not.
struct Ended {
    // A reference, so the bool must outlive the coroutine frame; the tests keep it outside run().
    bool& flag;
    ~Ended() { flag = true; }
};

// The guard is set off by a normal co_return and also when the frame is destroyed while it is
// suspended in the sleep, which is how the tests see a cancellation.
Task<int> value_after(runtime::Clock::duration delay, int value, bool& ended) {
    // Needs a name: an unnamed temporary would be destroyed at the end of this statement, before
    // the sleep.
    Ended guard{ended};
    co_await runtime::sleep_for(delay);
    co_return value;
}

// True once the pid has been waited for. A running child makes waitpid return 0, and a zombie
// makes it return the pid, so both give false; ECHILD means there is no such child left to wait
// for.
bool reaped(int pid) {
    return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD &&
           !std::filesystem::exists("/proc/" + std::to_string(pid));
}

} // namespace

TEST(RuntimeTasks, TimeoutGivesTheValueOrCancelsTheTask) {
    bool fast_ended = false, slow_ended = false, slow_ended_when_returned = false;
    std::optional<int> fast, slow;
    runtime::run([&]() -> Task<void> {
        fast = co_await runtime::timeout(value_after(1ms, 7, fast_ended), 5s);
        slow = co_await runtime::timeout(value_after(10s, 8, slow_ended), 20ms);
        // Copied while still inside the coroutine: read after run(), slow_ended could be true
        // merely because run() had cleaned up.
        slow_ended_when_returned = slow_ended;
    });
    EXPECT_EQ(fast, 7);
    EXPECT_EQ(slow, std::nullopt);
    EXPECT_TRUE(slow_ended_when_returned) << "the timed-out task must have ended before the time-out returns";
}

TEST(RuntimeTasks, CancelledTimeoutUnwindsItsCallerAndStopsItsTimer) {
    bool inner_ended = false, caller_went_on = false;
    const auto started = runtime::Clock::now();
    runtime::run([&]() -> Task<void> {
        auto caller = [&]() -> Task<void> {
            // Both the task and its limit take 10 s, so neither can finish before the race cancels
            // them at 5 ms.
            co_await runtime::timeout(value_after(10s, 1, inner_ended), 10s);
            caller_went_on = true;
        };
        co_await runtime::race(caller(), runtime::sleep_for(5ms));
    });
    EXPECT_TRUE(inner_ended);
    EXPECT_FALSE(caller_went_on) << "a cancelled time-out must not return to its caller";
    // The bound sits between the 5 ms race and the 10 s timers: a run() that waited for either
    // timer would exceed it.
    EXPECT_LT(runtime::Clock::now() - started, 5s) << "the time-out's timer outlived the cancellation";
}

TEST(RuntimeTasks, RaceCancelsTheLoserAndNestedTasks) {
    bool winner_ended = false, inner_ended = false, other_inner_ended = false;
    // No valid index, so the value 1 below must come from the race.
    std::size_t winner = 99;
    runtime::run([&]() -> Task<void> {
        auto loser = [&]() -> Task<std::string> {
            // Puts the two sleeping tasks one level below the loser, so cancelling the loser has
            // to travel through all() to reach them.
            co_await runtime::all(value_after(10s, 1, inner_ended), value_after(10s, 2, other_inner_ended));
            co_return "late";
        };
        auto result = co_await runtime::race(loser(), value_after(5ms, 3, winner_ended));
        winner = result.index();
        // The result holds the alternative at the winner's argument position: index 1 is
        // value_after, which gives 3.
        EXPECT_EQ(std::get<1>(result), 3);
        // Checked before run() returns, so that it is the race which ended both tasks and not the
        // end of the run.
        EXPECT_TRUE(inner_ended && other_inner_ended);
    });
    EXPECT_EQ(winner, 1u);
}

TEST(RuntimeTasks, AllRunsItsTasksConcurrently) {
    // Each task needs the other to make progress: run one after the other, they would hang.
    std::optional<std::tuple<int, std::monostate>> result;
    runtime::run([&]() -> Task<void> {
        auto [to_second, second_in] = runtime::channel<int>();
        auto [to_first, first_in] = runtime::channel<int>();
        auto first = [&]() -> Task<int> {
            // Sends before it waits. second() receives the 1 and answers 1 + 41 = 42; value_or(-1)
            // would mark a channel that ended early.
            to_second.send(1);
            co_return (co_await first_in.receive()).value_or(-1);
        };
        auto second = [&]() -> Task<void> {
            auto got = co_await second_in.receive();
            to_first.send(*got + 41);
        };
        // The limit turns a hang into an empty result. The void task still takes a place in the
        // tuple, as std::monostate.
        result = co_await runtime::timeout(runtime::all(first(), second()), 5s);
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(std::get<0>(*result), 42);
}

TEST(RuntimeChannels, CarryItemsAcrossThreadsInOrderAndEndWithTheSenders) {
    auto [sender, receiver] = runtime::channel<int>();
    std::vector<int> got;
    {
        auto worker = runtime::Worker::start([&got, receiver = std::move(receiver)]() mutable {
            // The inner lambda captures nothing and takes references, which point into the outer
            // closure and at the test's vector; both must stay alive while the coroutine runs.
            return [](runtime::Receiver<int>& receiver, std::vector<int>& got) -> Task<void> {
                while (auto item = co_await receiver.receive()) got.push_back(*item);
            }(receiver, got);
        });
        ASSERT_TRUE(worker.has_value());
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(sender.send(i));
        // Declared after the worker, so it is destroyed first: that ends the channel, the receive
        // loop stops, and the worker's destructor can finish waiting. With the sender still alive
        // here, both would wait forever.
        auto dropped = std::move(sender);
    } // the worker's destructor waits for it to end
    // Reading the vector without a lock is fine now that the worker has ended. The size is
    // asserted first because the loop indexes up to 999.
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(got[i], i);
}

TEST(RuntimeChannels, PolledReceiverNeverWaitsAndSeesTheWorkerEnd) {
    auto [sender, receiver] = runtime::channel<std::string>();
    EXPECT_EQ(receiver.try_receive(), std::nullopt);
    EXPECT_FALSE(receiver.finished());
    auto worker = runtime::Worker::start([sender = std::move(sender)]() mutable {
        // Taken by value, so the sender lives in the coroutine frame and goes away when the
        // coroutine ends, which is what finished() reports.
        return [](runtime::Sender<std::string> events) -> Task<void> {
            for (int i = 0; i < 3; ++i) {
                co_await runtime::sleep_for(1ms);
                events.send("event " + std::to_string(i));
            }
        }(std::move(sender));
    });
    ASSERT_TRUE(worker.has_value());
    worker->detach();
    std::vector<std::string> got;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // The deadline keeps a channel that never finishes from hanging the test. The drain after the
    // loop picks up events that came in after the last inner pass.
    while (!receiver.finished() && std::chrono::steady_clock::now() < deadline) {
        while (auto event = receiver.try_receive()) got.push_back(*event);
        std::this_thread::sleep_for(1ms);
    }
    while (auto event = receiver.try_receive()) got.push_back(*event);
    EXPECT_EQ(got, (std::vector<std::string>{"event 0", "event 1", "event 2"}));
}

TEST(RuntimeChannels, SendFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = runtime::channel<int>();
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(sender.send(1));
}

TEST(RuntimeChannels, CancelledReceiveTakesNothing) {
    // Two layers: the outer one is empty when the time-out struck, the inner one when the channel
    // ended.
    std::optional<std::optional<int>> first;
    std::optional<int> second;
    runtime::run([&]() -> Task<void> {
        auto [sender, receiver] = runtime::channel<int>();
        first = co_await runtime::timeout(receiver.receive(), 5ms);
        // Sent after the receive was cancelled. Had that receive stayed registered, it could take
        // the 5 and leave the next one waiting.
        sender.send(5);
        second = co_await receiver.receive();
    });
    EXPECT_EQ(first, std::nullopt);
    EXPECT_EQ(second, 5);
}

TEST(RuntimeChannels, OneshotReceiverNoticesADroppedSender) {
    // Starts at -1 so that an empty value at the end must come from the receiver.
    std::optional<int> sent, dropped{-1};
    runtime::run([&]() -> Task<void> {
        auto [sender, receiver] = runtime::oneshot<int>();
        std::move(sender).send(3);
        sent = co_await receiver.receive();
        auto [unused, waiting] = runtime::oneshot<int>();
        // The sender sits in this coroutine's frame and is destroyed unused after 2 ms, while the
        // receiver is already waiting.
        auto drop = [](runtime::OneshotSender<int> sender) -> Task<void> {
            co_await runtime::sleep_for(2ms);
            auto gone = std::move(sender);
        };
        auto [result, ignored] = co_await runtime::all(waiting.receive(), drop(std::move(unused)));
        dropped = result;
    });
    EXPECT_EQ(sent, 3);
    EXPECT_EQ(dropped, std::nullopt);
}

namespace {

// With no environment given the script has no PATH, and relies on the shell's default one to find
// programs such as sleep.
runtime::Command shell(std::string script, std::map<std::string, std::string> environment = {}) {
    return {"/bin/sh", {"-c", std::move(script)}, std::move(environment)};
}

} // namespace

TEST(RuntimeProcess, EchoesThroughItsPipesIncludingLinesLargerThanThePipe) {
    std::vector<std::string> lines;
    // Far above the usual 64 KiB of a Linux pipe, so writing and reading have to make progress
    // together.
    const std::string big(300000, 'x');
    int status = -1;
    runtime::run([&]() -> Task<void> {
        runtime::Command cat{"/bin/cat", {}, {}};
        auto child = co_await runtime::Process::start(cat);
        EXPECT_TRUE(child.has_value());
        if (!child) co_return;
        child->write("one\ntwo\n");
        child->write(big + "\n");
        // cat ends at the end of its input; without this the read loop would wait for a fourth
        // line.
        child->close_input();
        while (auto line = co_await child->read_line(1 << 20)) lines.push_back(*line);
        status = co_await child->wait();
    });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[1], "two");
    EXPECT_EQ(lines[2], big);
    EXPECT_EQ(status, 0);
}

TEST(RuntimeProcess, ChildSeesOnlyTheGivenEnvironmentAndNoOtherDescriptor) {
    ::setenv("WEZ_RUNTIME_TEST_SECRET", "must not leak", 1);
    int leaked = ::open("/dev/null", O_RDONLY); // deliberately not close-on-exec
    ASSERT_GE(leaked, 0);
    std::string environment, descriptors;
    // The map sorts its keys, which is why ONE comes before PATH in the expected text.
    const std::map<std::string, std::string> given{{"PATH", "/usr/bin:/bin"}, {"ONE", "1"}};
    runtime::run([&]() -> Task<void> {
        // $$ is the shell's own pid, so both /proc entries describe the started child and not tr
        // or ls. The NUL separators become line ends, and "--" splits the two listings.
        auto child = co_await runtime::Process::start(
            shell("tr '\\0' '\\n' < /proc/$$/environ; echo --; ls /proc/$$/fd", given));
        if (!child) co_return;
        std::string* into = &environment;
        while (auto line = co_await child->read_line(4096)) {
            if (*line == "--") into = &descriptors;
            else *into += *line + "\n";
        }
    });
    ::close(leaked);
    EXPECT_EQ(environment, "ONE=1\nPATH=/usr/bin:/bin\n");
    EXPECT_EQ(descriptors, "0\n1\n2\n");
}

TEST(RuntimeProcess, ReportsStartFailuresAndExitStatuses) {
    std::expected<int, std::string> missing = 0;
    int exited = -1, killed = -1;
    runtime::run([&]() -> Task<void> {
        runtime::Command missing_program{"/nonexistent/node", {}, {}};
        auto none = co_await runtime::Process::start(missing_program);
        if (!none) missing = std::unexpected(none.error());
        auto three = co_await runtime::Process::start(shell("exit 3"));
        exited = co_await three->wait();
        // exec puts sleep in the shell's place, so the kill hits sleep itself.
        auto sleeper = co_await runtime::Process::start(shell("exec sleep 30"));
        sleeper->kill();
        killed = co_await sleeper->wait();
    });
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("/nonexistent/node"), std::string::npos) << missing.error();
    EXPECT_EQ(exited, 3);
    // A death by signal is reported the shell's way: 128 + 9 = 137.
    EXPECT_EQ(killed, 128 + SIGKILL);
}

TEST(RuntimeProcess, WritingToAGoneChildNeitherKillsUsNorBlocks) {
    bool survived = false;
    runtime::run([&]() -> Task<void> {
        auto child = co_await runtime::Process::start(shell("exit 0"));
        // Once the child is gone its end of the input pipe is closed, and a write there raises
        // SIGPIPE, which by default ends the writing process.
        co_await child->wait();
        for (int i = 0; i < 10; ++i) child->write(std::string(100000, 'y'));
        // Gives the runtime a chance to attempt the queued writes before the child object goes
        // away.
        co_await runtime::sleep_for(5ms);
        survived = true;
    });
    EXPECT_TRUE(survived);
}

TEST(RuntimeProcess, KillEndsAPendingReadAndEveryChildIsReaped) {
    int killed_pid = 0, dropped_pid = 0;
    std::expected<std::string, std::string> read = "";
    runtime::run([&]() -> Task<void> {
        auto child = co_await runtime::Process::start(shell("exec sleep 30"));
        killed_pid = child->id();
        auto killer = [&]() -> Task<void> {
            co_await runtime::sleep_for(5ms);
            child->kill();
        };
        auto [line, ignored] = co_await runtime::all(child->read_line(100), killer());
        read = line;
        {
            // Neither killed nor waited for here: leaving the block has to do both, or the pid
            // would still exist below.
            auto dropped = co_await runtime::Process::start(shell("exec sleep 30"));
            dropped_pid = dropped->id();
        }
    });
    EXPECT_FALSE(read.has_value());
    EXPECT_TRUE(reaped(killed_pid));
    EXPECT_TRUE(reaped(dropped_pid));
}

TEST(RuntimeProcess, RefusesALineLongerThanTheLimit) {
    std::expected<std::string, std::string> line = "";
    runtime::run([&]() -> Task<void> {
        // Yields 5000 letters and no line end, so the reader meets its limit of 1000 before it
        // could find a line.
        auto child = co_await runtime::Process::start(shell("head -c 5000 /dev/zero | tr '\\0' a"));
        line = co_await child->read_line(1000);
    });
    ASSERT_FALSE(line.has_value());
    EXPECT_NE(line.error().find("longer than 1000"), std::string::npos) << line.error();
}
