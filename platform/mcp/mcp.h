// MCP client over a child process's standard input and output: newline-delimited JSON-RPC 2.0,
// the initialize handshake, tools/call, answering the server's ping, and closing.
//
// A Session lives on the worker that opened it and is used only there; several calls may be in
// flight at once. It owns the server process: closing ends it gracefully, dropping the session
// kills it at once. Either way the process is reaped.
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json.hpp>
#include "platform/runtime/process.h"
#include "platform/runtime/runtime.h"

namespace mcp {

using Json = nlohmann::ordered_json;

// Protocol revisions this client speaks, newest first: the first is offered, any is accepted.
inline constexpr std::array<std::string_view, 5> protocol_versions{"2025-11-25", "2025-06-18", "2025-03-26",
                                                                   "2024-11-05", "2024-10-07"};

enum class FailureKind {
    Transport,    // time-out, closed transport, JSON-RPC error, protocol error
    Unauthorized, // an error result whose text mentions "HTTP 401" or "HTTP 403"
    Other,        // any other error result, or a result without a readable record
};

struct Failure {
    FailureKind kind;
    std::string detail; // English, for diagnostics; never holds a credential
};

struct Content {
    std::string type;
    std::string text; // for "text" blocks
};

// A tools/call result as the server sent it.
struct ToolResult {
    std::vector<Content> content;
    std::optional<Json> structured; // a repeated key kept as sent, for the record's reader to refuse
    bool is_error = false;
};

// The record a result carries, as JSON text: its structured content when present, else its
// first content block when that is text. An error result fails as Unauthorized or Other.
std::expected<std::string, Failure> record(const ToolResult&);

class Session {
public:
    // Starts the server and runs the handshake within `handshake_limit`. On failure the
    // server process is killed and reaped.
    static runtime::Task<std::expected<Session, Failure>> open(runtime::Command,
                                                               runtime::Clock::duration handshake_limit);

    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    ~Session(); // kills the server if it still runs

    // Calls a tool with an object of arguments. A failure here is always Transport: no reply
    // within `limit` (the server is then told the request is cancelled and a late reply is
    // ignored), a closed transport, a JSON-RPC error. A result that is not a tools/call
    // result fails as Other.
    runtime::Task<std::expected<ToolResult, Failure>> call_tool(std::string name, Json arguments,
                                                                runtime::Clock::duration limit);

    // False once the server has ended, its output closed, or it broke the protocol.
    bool is_open() const;

    // Closes the server's input and waits up to `grace` for it to end, then terminates it and
    // waits `grace` again, then kills it. Calls still waiting fail as closed.
    runtime::Task<void> close(runtime::Clock::duration grace = std::chrono::seconds(1));

    const std::string& protocol_version() const; // agreed in the handshake
    int process_id_for_testing() const;

    struct State;

private:
    explicit Session(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state; // shared with the task reading the server's output
};

} // namespace mcp
