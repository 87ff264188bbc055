// Runs a reader that must not block on the FIFO at a path, within a time bound. A reader still
// waiting when the time is up is freed by opening the FIFO's other end and closing it again, so
// that the test fails instead of hanging on a call that never returns.
#pragma once
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <type_traits>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

template <class Call> std::optional<std::invoke_result_t<Call>> within(std::chrono::seconds limit,
                                                                       const std::filesystem::path& fifo, Call call) {
    auto result = std::async(std::launch::async, std::move(call));
    if (result.wait_for(limit) == std::future_status::ready) return result.get();
    // The call may wait as a reader or as a writer: open the other end of each kind. A write
    // end opens without blocking only while a reader waits; until then, try again.
    while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        for (int end : {O_WRONLY, O_RDONLY}) {
            int other = ::open(fifo.c_str(), end | O_NONBLOCK | O_CLOEXEC);
            if (other >= 0) ::close(other);
        }
    }
    result.get();
    return std::nullopt;
}
