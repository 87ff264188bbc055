/*
 * Runs a server as a child process and exchanges JSON-RPC messages with it, one per line.
 * Session::open starts the process, spawns the reading task and performs the handshake; call_tool
 * then sends requests, whose replies the reading task matches to the waiting calls by id. All of
 * them share one State, kept alive by shared_ptr, so a call or the reading task may outlive the
 * Session. State has no lock, so the coroutines using it must not run in parallel. The first call
 * to State::end fixes why the session is over, and later ones change nothing.
 */
#include "platform/mcp/mcp.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include "platform/json/json.h"
#include "platform/mcp/messages.h"
#include "platform/runtime/channel.h"

namespace mcp {
namespace {

// Longest message accepted from the server; a longer line breaks the session.
constexpr std::size_t line_limit = std::size_t{16} << 20;

// Invalid UTF-8 becomes the replacement character here, where a plain dump() would throw.
std::string text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Failure transport(std::string detail) { return {FailureKind::Transport, std::move(detail)}; }

// Truncates toward zero: 1500 microseconds give "1 ms".
std::string milliseconds(runtime::Clock::duration duration) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) + " ms";
}

Json request_message(std::int64_t id, const std::string& method, Json params) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

// Null params are left out altogether, since JSON-RPC allows params to be missing but otherwise
// wants an object or array.
Json notification(std::string_view method, Json params) {
    Json message = {{"jsonrpc", "2.0"}, {"method", method}};
    if (!params.is_null()) message["params"] = std::move(params);
    return message;
}

// Offers the first entry of protocol_versions; initialize() accepts whichever listed version the
// server answers with.
Json initialize_params() {
    return {{"protocolVersion", protocol_versions.front()},
            {"capabilities", Json::object()},
            {"clientInfo", {{"name", "wez-mcp"}, {"version", "1.0.0"}}}};
}

Json call_params(const std::string& name, Json arguments) {
    return {{"name", name}, {"arguments", std::move(arguments)}};
}

// Takes the reply, so that its texts and structured content, which may be large, move instead
// of copying.
std::expected<ToolResult, Failure> tool_result(Json reply) {
    auto malformed = [](std::string why) {
        return std::unexpected(Failure{FailureKind::Other, "malformed tool result: " + why});
    };
    if (!reply.is_object()) return malformed("not an object");
    // Parsing keeps repeated keys and find() returns just the first, so a repeat must be refused
    // before any look-up. The check covers one object's own keys, hence a second one for each
    // content block.
    if (auto repeated = json::duplicate_key(reply)) return malformed(*repeated);
    ToolResult result;
    if (auto content = reply.find("content"); content != reply.end()) {
        if (!content->is_array()) return malformed("content is not an array");
        for (auto& block : *content) {
            auto type = block.is_object() ? block.find("type") : block.end();
            if (!block.is_object() || type == block.end() || !type->is_string())
                return malformed("a content block without a type");
            if (auto repeated = json::duplicate_key(block)) return malformed("a content block with a " + *repeated);
            // A block of another type is kept with its type and an empty text, so positions in the
            // list still match the server's.
            Content item{type->get<std::string>(), {}};
            if (item.type == "text") {
                auto words = block.find("text");
                if (words == block.end() || !words->is_string()) return malformed("a text block without text");
                item.text = std::move(words->get_ref<std::string&>());
            }
            result.content.push_back(std::move(item));
        }
    }
    // A null structuredContent counts as absent, which lets record() fall back to the text.
    if (auto structured = reply.find("structuredContent"); structured != reply.end() && !structured->is_null())
        result.structured = std::move(*structured);
    if (auto flag = reply.find("isError"); flag != reply.end()) {
        if (!flag->is_boolean()) return malformed("isError is not a boolean");
        result.is_error = flag->get<bool>();
    }
    return result;
}

} // namespace

// What the Session, its calls and the reading task share. An id is in `pending` exactly while its
// request awaits a reply.
struct Session::State {
    explicit State(runtime::Process process) : process(std::move(process)) {}

    runtime::Process process;
    std::int64_t next_id = 0;
    std::unordered_map<std::int64_t, runtime::OneshotSender<Reply>> pending;
    bool open = true;
    std::string ended; // why the session is no longer open
    std::string protocol_version;

    // A compact dump escapes line breaks inside strings, so the newline added here is the only one
    // and ends the message.
    void send(const Json& message) { process.write(text(message) + "\n"); }

    // Marks the session closed; every call still waiting then fails as closed.
    void end(std::string why) {
        if (!open) return;
        // Both are set before the senders are dropped: a woken call builds its failure from
        // `ended`, and its Outstanding must see the session closed so that it sends nothing.
        open = false;
        ended = std::move(why);
        pending.clear();
    }

    Failure closed() const { return transport("transport closed: " + ended); }
};

namespace {

using State = Session::State;

// One line of the server's output: its answers go back, its replies reach the calls waiting.
std::expected<void, std::string> handle_line(State& state, std::string_view line) {
    // The version is still empty until the handshake has agreed on one.
    auto received = read_line(line, state.protocol_version);
    if (!received) return std::unexpected(received.error());
    for (const auto& answer : received->answers) state.send(answer);
    for (auto& [id, reply] : received->replies) {
        // Taking the entry out before sending marks the request as answered: its Outstanding then
        // finds nothing to erase and sends no cancellation.
        auto waiting = state.pending.extract(id);
        if (waiting.empty()) continue; // a late reply to a request given up on
        std::move(waiting.mapped()).send(std::move(reply));
    }
    return {};
}

runtime::Task<void> read_messages(std::shared_ptr<State> state) {
    // The session may be ended elsewhere while a read is suspended; end() then keeps the earlier
    // reason, and the loop stops at its next check.
    while (state->open) {
        auto line = co_await state->process.read_line(line_limit);
        if (!line) {
            state->end("the server's output ended (" + line.error() + ")");
            // The server has usually ended by now: collect it, but never wait on a live one.
            co_await runtime::timeout(state->process.wait(), std::chrono::seconds(1));
            co_return;
        }
        if (auto handled = handle_line(*state, *line); !handled) {
            state->end("protocol error: " + handled.error());
            state->process.kill();
            co_return;
        }
    }
}

// A request waiting for its reply. Given up on (time-out or cancellation of the caller), it
// leaves the table and the server is told, so that a late reply is ignored; the protocol
// forbids cancelling the handshake, whose failure ends the session instead.
struct Outstanding {
    std::shared_ptr<State> state;
    std::int64_t id;
    bool cancellable;
    ~Outstanding() {
        // The erase stands first because it must happen even when no notice is due, in a closed
        // session or for the handshake.
        if (state->pending.erase(id) > 0 && state->open && cancellable)
            state->send(
                notification("notifications/cancelled", {{"requestId", id}, {"reason", "the client stopped waiting"}}));
    }
};

// Sends one request and suspends until its reply, the limit or the end of the session. The state
// is taken by value, so it stays alive while the coroutine is suspended.
runtime::Task<Reply> request(std::shared_ptr<State> state, std::string method, Json params,
                             runtime::Clock::duration limit) {
    if (!state->open) co_return std::unexpected(state->closed());
    const auto id = state->next_id++;
    auto channel = runtime::oneshot<Reply>();
    // Registered before the message goes out, so the reply always finds its entry. The guard comes
    // straight after, so every later exit, an exception included, removes the entry again.
    state->pending.emplace(id, std::move(channel.first));
    Outstanding outstanding{state, id, method != "initialize"};
    state->send(request_message(id, method, std::move(params)));
    auto reply = co_await runtime::timeout(channel.second.receive(), limit);
    // The result has three layers: the outer is empty on time-out, the middle when end() dropped
    // the sender, and the inner is the Reply itself. With a limit of 2 s the message reads
    // "tools/call: no reply within 2000 ms".
    if (!reply) co_return std::unexpected(transport(method + ": no reply within " + milliseconds(limit)));
    if (!*reply) co_return std::unexpected(state->closed());
    co_return std::move(**reply);
}

// Every failure here is reported as Transport, even an error reply from the server, because
// without a handshake there is no session to use.
runtime::Task<std::expected<void, Failure>> initialize(std::shared_ptr<State> state, runtime::Clock::duration limit) {
    auto reply = co_await request(state, "initialize", initialize_params(), limit);
    if (!reply) co_return std::unexpected(transport("handshake: " + reply.error().detail));
    if (auto repeated = json::duplicate_key(*reply))
        co_return std::unexpected(transport("handshake: the server's answer has a " + *repeated));
    auto version = reply->is_object() ? reply->find("protocolVersion") : reply->end();
    if (!reply->is_object() || version == reply->end() || !version->is_string())
        co_return std::unexpected(transport("handshake: the server named no protocol version"));
    auto agreed = version->get<std::string>();
    if (std::ranges::find(protocol_versions, agreed) == protocol_versions.end())
        co_return std::unexpected(transport("handshake: the server speaks protocol version " + agreed));
    // Stored before the notification, so that lines read after it are interpreted under the agreed
    // version.
    state->protocol_version = std::move(agreed);
    state->send(notification("notifications/initialized", nullptr));
    co_return std::expected<void, Failure>{};
}

} // namespace

// Turns a tool result into the text of one JSON record. Structured content wins over text blocks;
// without it, just the first block is considered, and its text is returned unchanged once it
// parses as JSON.
std::expected<std::string, Failure> record(const ToolResult& result) {
    if (result.is_error) {
        std::string detail;
        bool denied = false;
        for (const auto& block : result.content) {
            if (block.type != "text") continue;
            // A refusal is recognised by its wording alone, in whichever text block it occurs.
            // Blocks "HTTP 401" and "log in" give Unauthorized with the detail "HTTP 401 log in".
            denied = denied || block.text.find("HTTP 401") != std::string::npos ||
                     block.text.find("HTTP 403") != std::string::npos;
            detail += (detail.empty() ? "" : " ") + block.text;
        }
        return std::unexpected(
            Failure{denied ? FailureKind::Unauthorized : FailureKind::Other, "the tool reported an error: " + detail});
    }
    if (result.structured) return text(*result.structured);
    if (result.content.empty() || result.content.front().type != "text")
        return std::unexpected(Failure{FailureKind::Other, "the tool result carries no record"});
    if (!Json::accept(result.content.front().text))
        return std::unexpected(Failure{FailureKind::Other, "the tool result's text is not JSON"});
    return result.content.front().text;
}

runtime::Task<std::expected<Session, Failure>> Session::open(runtime::Command command,
                                                             runtime::Clock::duration handshake_limit) {
    auto process = co_await runtime::Process::start(std::move(command));
    if (!process) co_return std::unexpected(transport("cannot start the server: " + process.error()));
    auto state = std::make_shared<State>(std::move(*process));
    // The reader must be running before the handshake, whose reply it delivers. It holds its own
    // reference to the state, so it can be detached.
    asio::co_spawn(co_await asio::this_coro::executor, read_messages(state), asio::detached);
    // Built before the handshake so that a failed or cancelled one destroys it, which kills the
    // process and so leaves no server behind.
    Session session(state);
    auto ready = co_await initialize(state, handshake_limit);
    if (!ready) co_return std::unexpected(ready.error());
    co_return std::move(session);
}

// The source is left without a state, so its destructor does nothing and is_open() is false.
Session::Session(Session&&) noexcept = default;

Session& Session::operator=(Session&& other) noexcept {
    if (this != &other) {
        // Takes over the old state, so that the session being replaced is ended and its process
        // killed when `dropped` leaves this block.
        Session dropped(std::move(*this));
        m_state = std::move(other.m_state);
    }
    return *this;
}

// Cannot wait, so it kills the server at once; close() is the gentle way. Calls still waiting fail
// as closed.
Session::~Session() {
    if (!m_state) return;
    m_state->end("the session was dropped");
    m_state->process.kill();
}

runtime::Task<std::expected<ToolResult, Failure>> Session::call_tool(std::string name, Json arguments,
                                                                     runtime::Clock::duration limit) {
    // A copy, because the Session may be moved or destroyed while the call is suspended.
    auto state = m_state;
    if (!arguments.is_object())
        co_return std::unexpected(Failure{FailureKind::Other, "tool arguments must be a JSON object"});
    auto reply = co_await request(state, "tools/call", call_params(name, std::move(arguments)), limit);
    if (!reply) co_return std::unexpected(reply.error());
    co_return tool_result(std::move(*reply));
}

bool Session::is_open() const { return m_state && m_state->open; }

// Closes in steps: end of input, then terminate, then kill. The grace applies to each of the two
// waits, so 5 s can take about 10 s in all.
runtime::Task<void> Session::close(runtime::Clock::duration grace) {
    auto state = m_state;
    if (!state) co_return;
    // Ended before the input is closed, so that the end of output this causes is not recorded as
    // the reason.
    state->end("the session was closed");
    state->process.close_input();
    auto ended = co_await runtime::timeout(state->process.wait(), grace);
    if (!ended) {
        state->process.terminate();
        ended = co_await runtime::timeout(state->process.wait(), grace);
    }
    state->process.kill(); // reaps a child that is still there and ends the reading task
}

// Needs a session that has not been moved from; the reference lives no longer than the shared
// state.
const std::string& Session::protocol_version() const { return m_state->protocol_version; }

int Session::process_id_for_testing() const { return m_state->process.id(); }

} // namespace mcp
