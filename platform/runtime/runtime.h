// Worker threads, each running one single-threaded event loop, and the coroutine tools used
// on them: timers, time-outs, racing and joining tasks. Everything here runs on the worker
// whose coroutine calls it; only the channels of channel.h cross threads.
//
// Cancellation: a task that loses a race or outlives its time-out is cancelled. It is unwound
// at the wait it is suspended in (its destructors run; nothing of it is reported), and the
// race or time-out returns only after the cancelled task has ended.
//
// With g++ 12, give an awaited call no braced temporary as an argument
// (`co_await f(Command{...})`): that compiler may destroy it twice. Name it first.
#pragma once
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>
#include <asio/awaitable.hpp>

namespace runtime {

// A coroutine that runs on a worker's event loop; it starts when awaited.
template <class T = void> using Task = asio::awaitable<T>;

using Clock = std::chrono::steady_clock;

// A thread running its own event loop. The loop runs the task made by `body` (called on the
// new thread and kept alive until the loop ends) and ends when that task and everything it
// started are done. A task that ends by an exception is reported on stderr.
class Worker {
public:
    static std::expected<Worker, std::string> start(std::move_only_function<Task<void>()> body);
    void detach(); // the thread then ends on its own; otherwise the destructor waits for it

private:
    explicit Worker(std::jthread thread) : m_thread(std::move(thread)) {}
    std::jthread m_thread;
};

// Waits at most `limit` for every worker thread started so far to end; whether they all did.
// The process calls it before it ends, so that a detached worker finishes closing what it
// holds (a server's session) instead of being cut off.
bool wait_for_workers(Clock::duration limit);
// Has wait_for_workers call `stop` first, once: it tells a worker that waits for a thread which
// will not answer any more (the main thread, done with its event loop) to give up. Any thread.
void stop_when_ending(std::function<void()> stop);

// Runs the task made by `body` on a fresh event loop on the calling thread until everything
// it started is done (tools and tests).
void run(std::move_only_function<Task<void>()> body);

Task<void> sleep_for(Clock::duration);
Task<void> sleep_until(Clock::time_point);

// A task's result type, with std::monostate standing for void.
template <class T> using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Runs the tasks concurrently. The first to finish wins; the others are cancelled.
template <class... T> Task<std::variant<Value<T>...>> race(Task<T>... tasks);

// Runs the tasks concurrently and gives every result.
template <class... T> Task<std::tuple<Value<T>...>> all(Task<T>... tasks);

// The task's result, or nullopt when `limit` elapsed first (the task is then cancelled).
template <class T> Task<std::optional<Value<T>>> timeout(Task<T> task, Clock::duration limit);

namespace detail {

// The timer of a time-out: waits for `limit` and ends quietly when cancelled. Nearly every
// time-out loses its race, and a cancelled sleep_for would end by an exception each time.
Task<void> expiry(Clock::duration limit);

enum class JoinMode { First, All };
// Runs the tasks concurrently and returns once every one has ended. In First mode the first to
// end cancels the rest. A failure of a task that was not cancelled is rethrown.
Task<void> join(std::vector<Task<void>> tasks, JoinMode mode);

template <std::size_t Index, class T, class Variant>
Task<void> store_first(Task<T> task, std::optional<Variant>& winner) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        if (!winner) winner.emplace(std::in_place_index<Index>);
    } else {
        auto value = co_await std::move(task);
        if (!winner) winner.emplace(std::in_place_index<Index>, std::move(value));
    }
}

template <class T> Task<void> store(Task<T> task, std::optional<Value<T>>& out) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        out.emplace();
    } else {
        out.emplace(co_await std::move(task));
    }
}

} // namespace detail

template <class... T> Task<std::variant<Value<T>...>> race(Task<T>... tasks) {
    std::optional<std::variant<Value<T>...>> winner;
    std::vector<Task<void>> wrapped;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (wrapped.push_back(detail::store_first<I>(std::move(tasks), winner)), ...);
    }
    (std::index_sequence_for<T...>{});
    co_await detail::join(std::move(wrapped), detail::JoinMode::First);
    co_return std::move(*winner);
}

template <class... T> Task<std::tuple<Value<T>...>> all(Task<T>... tasks) {
    std::tuple<std::optional<Value<T>>...> results;
    std::vector<Task<void>> wrapped;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (wrapped.push_back(detail::store(std::move(tasks), std::get<I>(results))), ...);
    }
    (std::index_sequence_for<T...>{});
    co_await detail::join(std::move(wrapped), detail::JoinMode::All);
    co_return std::apply([](auto&... result) { return std::tuple{std::move(*result)...}; }, results);
}

template <class T> Task<std::optional<Value<T>>> timeout(Task<T> task, Clock::duration limit) {
    auto result = co_await race(std::move(task), detail::expiry(limit));
    if (result.index() != 0) co_return std::nullopt;
    co_return std::move(std::get<0>(result));
}

} // namespace runtime
