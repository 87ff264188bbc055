// The watcher thread: the one long-lived link to the broker. It keeps one MCP session to the
// local server across rounds and, every 60 seconds from the start of the previous round or at
// once when a command asks for it, calls the five tools of a round and reports what it learns
// to Pet as watcher::Event values. It shares no memory with Pet: commands come over an
// unbounded channel, events leave over another that Pet::tick drains without waiting.
#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include "platform/mcp/mcp.h"
#include "platform/runtime/channel.h"
#include "platform/runtime/runtime.h"
#include "src/watcher.h"
#include "src/watcher_credentials.h"

namespace watcher {

// Pet to watcher.
struct Command {
    // The broker symbols for get_wez_watchlist ("NYSE:SPY"); a different list polls at once.
    struct Symbols {
        std::vector<std::string> symbols;
    };
    struct Refresh {};
    // True pauses, false resumes; either way a round is due at once.
    struct Pause {
        bool paused = false;
    };
    std::variant<Symbols, Refresh, Pause> v;
};

// The time limits of the link; tests shorten them.
struct Limits {
    std::chrono::milliseconds round_interval{60'000};
    std::chrono::milliseconds call_limit{20'000};
    std::chrono::milliseconds handshake_limit{8'000};
};

// Starts the thread with the server script's path and returns the command sender; dropping
// every copy of it ends the thread after it closes its session. Failing to start the thread
// is fatal.
runtime::Sender<Command> start(std::filesystem::path script, runtime::Sender<Event> events, Limits = {});

// The thread's main loop; returns when the command channel closes.
runtime::Task<void> watch(std::filesystem::path script, runtime::Sender<Event> events,
                          runtime::Receiver<Command> commands, Limits = {});

// A started server with the credential in its environment and the handshake done within the
// limit, or nothing.
runtime::Task<std::optional<mcp::Session>> connect(const std::filesystem::path& script,
                                                   const std::optional<Credentials>& credential,
                                                   runtime::Clock::duration handshake_limit);

inline Failure failure_of(mcp::FailureKind kind) {
    switch (kind) {
    case mcp::FailureKind::Transport: return Failure::Transport;
    case mcp::FailureKind::Unauthorized: return Failure::Unauthorized;
    case mcp::FailureKind::Other: break;
    }
    return Failure::Other;
}

// One tool call within `limit`, its result read as T.
template <class T> runtime::Task<std::expected<T, Failure>>
call_with(mcp::Session& session, std::string tool, json::Value arguments, runtime::Clock::duration limit) {
    auto result = co_await session.call_tool(std::move(tool), std::move(arguments), limit);
    if (!result) co_return std::unexpected(failure_of(result.error().kind));
    auto text = mcp::record(*result);
    if (!text) co_return std::unexpected(failure_of(text.error().kind));
    auto record = json::read<T>(*text);
    if (!record) co_return std::unexpected(Failure::Other);
    co_return std::move(*record);
}

} // namespace watcher
