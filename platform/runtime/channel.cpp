#include "platform/runtime/channel.h"

#include <system_error>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace runtime::detail {

// A timer that never expires by itself: waking the receiver cancels its wait.
struct Wake {
    explicit Wake(const asio::any_io_executor& executor) : executor(executor), timer(executor) {}
    asio::any_io_executor executor;
    asio::steady_timer timer;
};

Task<std::shared_ptr<Wake>> current_wake() { co_return std::make_shared<Wake>(co_await asio::this_coro::executor); }

Task<void> wait(Wake& wake) {
    wake.timer.expires_at(Clock::time_point::max());
    co_await wake.timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        throw std::system_error(asio::error::make_error_code(asio::error::operation_aborted));
}

void notify(std::shared_ptr<Wake> wake) {
    // The timer belongs to the receiver's thread, so the wake-up is handed to that thread.
    auto executor = wake->executor;
    asio::post(executor, [wake = std::move(wake)] { wake->timer.cancel(); });
}

} // namespace runtime::detail
