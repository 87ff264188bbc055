#include "platform/runtime/runtime.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <exception>
#include <memory>
#include <system_error>
#include <vector>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace runtime {
namespace {

void report(std::exception_ptr failure) {
    if (!failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Worker task ended by an exception: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "Worker task ended by an exception\n");
    }
}

void run_loop(std::move_only_function<Task<void>()>& body) {
    // The hint tells Asio that only this thread runs the loop; other threads may still post.
    asio::io_context context{1};
    // What the body holds (receivers, processes) is bound to the loop, so it goes first.
    auto owned = std::move(body);
    try {
        asio::co_spawn(context, owned(), report);
        context.run();
    } catch (...) {
        report(std::current_exception());
    }
}

// The worker threads that have not ended yet.
struct Running {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t count = 0;
    std::vector<std::function<void()>> stops; // called once the process waits for the workers

    void add() {
        std::lock_guard lock(mutex);
        ++count;
    }
    void remove() {
        std::lock_guard lock(mutex);
        if (--count == 0) ended.notify_all();
    }
};

Running& running() {
    static Running workers;
    return workers;
}

} // namespace

std::expected<Worker, std::string> Worker::start(std::move_only_function<Task<void>()> body) {
    running().add();
    try {
        return Worker{std::jthread([body = std::move(body)]() mutable {
            run_loop(body);
            running().remove();
        })};
    } catch (const std::system_error&) {
        running().remove();
        return std::unexpected(std::string("failed to spawn thread"));
    }
}

void stop_when_ending(std::function<void()> stop) {
    auto& workers = running();
    std::lock_guard lock(workers.mutex);
    workers.stops.push_back(std::move(stop));
}

bool wait_for_workers(Clock::duration limit) {
    auto& workers = running();
    std::vector<std::function<void()>> stops;
    {
        std::lock_guard lock(workers.mutex);
        stops.swap(workers.stops);
    }
    for (auto& stop : stops) stop();
    std::unique_lock lock(workers.mutex);
    return workers.ended.wait_for(lock, limit, [&] { return workers.count == 0; });
}

void Worker::detach() { m_thread.detach(); }

void run(std::move_only_function<Task<void>()> body) { run_loop(body); }

Task<void> sleep_for(Clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

Task<void> sleep_until(Clock::time_point deadline) {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(asio::use_awaitable);
}

namespace detail {

Task<void> expiry(Clock::duration limit) {
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

namespace {

// What the tasks of one join share with it. Completion handlers may run inline (Asio
// dispatches them) and always on this worker's thread, so no locking is needed.
struct Group {
    explicit Group(const asio::any_io_executor& executor, std::size_t size)
        : wake(executor), signals(new asio::cancellation_signal[size]), size(size), cancelled(size, false) {}

    asio::steady_timer wake;
    std::unique_ptr<asio::cancellation_signal[]> signals;
    std::size_t size;
    std::vector<bool> cancelled;
    std::size_t running = 0;
    bool stopping = false;
    std::exception_ptr failure;

    void stop_all() {
        stopping = true;
        for (std::size_t i = 0; i < size; ++i) {
            if (cancelled[i]) continue;
            cancelled[i] = true;
            signals[i].emit(asio::cancellation_type::terminal);
        }
    }
};

} // namespace

Task<void> join(std::vector<Task<void>> tasks, JoinMode mode) {
    auto executor = co_await asio::this_coro::executor;
    auto group = std::make_shared<Group>(executor, tasks.size());

    for (std::size_t i = 0; i < tasks.size() && !group->stopping; ++i) {
        ++group->running;
        auto done = [group, i, mode](std::exception_ptr failure) {
            --group->running;
            if (failure && !group->cancelled[i] && !group->failure) group->failure = failure;
            group->cancelled[i] = true; // an ended task takes no more cancellation
            if (mode == JoinMode::First || failure) group->stop_all();
            group->wake.cancel();
        };
        asio::co_spawn(executor, std::move(tasks[i]),
                       asio::bind_cancellation_slot(group->signals[i].slot(), std::move(done)));
    }

    // The children refer to this frame, so it waits for all of them even when it is cancelled
    // itself; cancellation is then passed on to them and rethrown once they have ended.
    const bool throw_if_cancelled = co_await asio::this_coro::throw_if_cancelled();
    co_await asio::this_coro::throw_if_cancelled(false);
    bool cancelled = false;
    while (group->running > 0) {
        group->wake.expires_at(Clock::time_point::max());
        co_await group->wake.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        auto state = co_await asio::this_coro::cancellation_state;
        if (!cancelled && state.cancelled() != asio::cancellation_type::none) {
            cancelled = true;
            group->stop_all();
        }
    }
    co_await asio::this_coro::throw_if_cancelled(throw_if_cancelled);

    if (cancelled) throw std::system_error(asio::error::make_error_code(asio::error::operation_aborted));
    if (group->failure) std::rethrow_exception(group->failure);
}

} // namespace detail
} // namespace runtime
