/*
 * Exercises the MCP client session end to end against real child processes: the bundled market
 * server, whose behaviour is steered by its environment and key file, and a scripted test peer
 * that takes a mode string. A test builds a command, runs a coroutine that opens a session and
 * calls tools on it, and copies what it needs into locals of the test body, which are asserted
 * once the run has returned. Where one call on a fresh session is enough, a shared helper does the
 * open, call, record and close steps and folds a failure at any of them into a single result.
 * Tables of cases drive the tests that differ only in input and expected failure.
 */
#include "platform/mcp/mcp.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <gtest/gtest.h>
#include "platform/runtime/runtime.h"
#include "tests/platform/market_server.h"
#include "tests/temporary_folders.h"

using namespace std::chrono_literals;
using mcp::FailureKind;
using runtime::Task;

namespace {

// Bounds for opening a session and for one tool call in tests where the limit should not be
// reached. Tests about the limit itself pass 300ms instead.
constexpr auto handshake = 10s;
constexpr auto call_limit = 20s;

// The enum's numeric value is the index, so the names must stay in the order FailureKind declares
// them, and a new kind needs an entry here or the lookup runs past the array.
std::string failure_text(const mcp::Failure& failure) {
    const char* kinds[] = {"transport", "unauthorized", "other"};
    return std::string(kinds[static_cast<int>(failure.kind)]) + ": " + failure.detail;
}

// Calls one tool on a fresh session with the given server command; the record, or the failure.
std::expected<mcp::Json, mcp::Failure> call_once(runtime::Command command, std::string tool,
                                                 std::string arguments = "{}",
                                                 runtime::Clock::duration limit = call_limit) {
    // Starts as a failure, so a run that ends without assigning it cannot pass for a success.
    std::expected<mcp::Json, mcp::Failure> outcome = std::unexpected(mcp::Failure{FailureKind::Other, "not run"});
    runtime::run([&]() -> Task<void> {
        auto session = co_await mcp::Session::open(command, handshake);
        if (!session) {
            outcome = std::unexpected(session.error());
            co_return;
        }
        auto result = co_await session->call_tool(tool, mcp::Json::parse(arguments), limit);
        // Two steps can fail here, the call and the extraction of its record. Both end up as the
        // error of `record`, so the caller sees one kind of result.
        auto record = result ? mcp::record(*result) : std::unexpected(result.error());
        // The record arrives as text and is parsed here. A test that cares about the exact text
        // has to make the call itself.
        if (record) outcome = mcp::Json::parse(*record);
        else outcome = std::unexpected(record.error());
        co_await session->close();
    });
    return outcome;
}

// Command for the scripted peer, run by the same node binary as the bundled server. The
// WEZ_MCP_PEER variable must be set, because its value goes straight into the argument list.
// `mode` travels as a single argument, so it can hold spaces, quotes or whole JSON messages
// without shell quoting.
runtime::Command peer(const std::string& mode) {
    return {market_server::node(), {std::getenv("WEZ_MCP_PEER"), mode}, {{"PATH", "/usr/bin:/bin"}}};
}

// One row of the tool table. `arguments` is JSON text, parsed anew at each call.
// `needs_credential` marks the tools that must fail as Unauthorized when the server is started
// without a key file.
struct ToolCase {
    std::string_view tool;
    std::string_view arguments;
    bool needs_credential;
};
// The confirm tools are absent because they need a token that only a preceding preview can supply;
// they have a test of their own. get_wez_watchlist appears twice, with a symbol list and with an
// empty object, so both forms of its arguments are covered.
constexpr ToolCase tool_cases[] = {
    {"get_crypto_watchlist", "{}", false},
    {"get_crypto_market_snapshot", "{}", false},
    {"get_mep_reference", "{}", false},
    {"get_wez_account_activity", "{}", true},
    {"get_wez_watchlist", R"({"symbols":["NYSE:SPY","BCBA:GGAL"]})", true},
    {"get_wez_watchlist", "{}", true},
    {"get_wez_favorites", "{}", true},
    {"prepare_wez_favorites", R"({"name":"Mi lista","add":[{"symbol":"NVDA","market":"NASDAQ"}],"remove":[]})", true},
    {"prepare_wez_purchase",
     R"({"symbol":"SPY","market":"NYSE","currency":"USD","quantity":"2","limitPrice":"500.25"})", true},
};

} // namespace

// Also shows the pattern the coroutines here follow: googletest's ASSERT macros expand to a plain
// `return`, which a coroutine may not contain, so the check inside is an EXPECT followed by
// `co_return`. If the open fails, `version` stays empty and the last comparison fails too.
TEST(McpSession, HandshakeAgreesOnTheNewestRevision) {
    std::string version;
    runtime::run([&]() -> Task<void> {
        auto session = co_await mcp::Session::open(market_server::command(), handshake);
        EXPECT_TRUE(session.has_value()) << (session ? "" : session.error().detail);
        if (!session) co_return;
        version = session->protocol_version();
        co_await session->close();
    });
    EXPECT_EQ(version, mcp::protocol_versions.front());
}

// Each tool of the table on one session; the records, or the failures, in table order.
std::vector<std::expected<mcp::Json, mcp::Failure>> call_every_tool(runtime::Command command) {
    // Gets exactly one entry per table row, so index i here belongs to tool_cases[i].
    std::vector<std::expected<mcp::Json, mcp::Failure>> outcomes;
    runtime::run([&]() -> Task<void> {
        auto session = co_await mcp::Session::open(command, handshake);
        for (const auto& c : tool_cases) {
            // A failed open is recorded once for each row instead of ending the loop. That keeps
            // the length equal to the table's, and the caller can report the open failure under
            // the row it is looking at.
            if (!session) {
                outcomes.push_back(std::unexpected(session.error()));
                continue;
            }
            auto result = co_await session->call_tool(std::string(c.tool), mcp::Json::parse(c.arguments), call_limit);
            auto record = result ? mcp::record(*result) : std::unexpected(result.error());
            if (record) outcomes.push_back(mcp::Json::parse(*record));
            else outcomes.push_back(std::unexpected(record.error()));
        }
        // After a failed open there is no session to close, and dereferencing the expected would
        // be undefined.
        if (session) co_await session->close();
    });
    return outcomes;
}

// Runs the whole table twice, on one session with a key file and on another without. For
// get_mep_reference both runs must succeed; for get_wez_favorites the first must succeed and the
// second must fail as Unauthorized, not merely fail.
TEST(McpSession, EveryToolAnswersWithACredentialAndRefusesWithoutOne) {
    auto key = market_server::key_file();
    auto with = call_every_tool(market_server::command({{"WEZ_MCP_HTTP_KEY_FILE", key.string()}}));
    auto without = call_every_tool(market_server::command());
    // The sizes are asserted before the loop because it indexes both vectors by table position.
    ASSERT_EQ(with.size(), std::size(tool_cases));
    ASSERT_EQ(without.size(), std::size(tool_cases));
    for (std::size_t i = 0; i < std::size(tool_cases); ++i) {
        const auto& c = tool_cases[i];
        SCOPED_TRACE(std::string(c.tool) + " " + std::string(c.arguments));
        ASSERT_TRUE(with[i].has_value()) << failure_text(with[i].error());
        EXPECT_TRUE(with[i]->is_object());
        if (c.needs_credential) {
            ASSERT_FALSE(without[i].has_value());
            EXPECT_EQ(without[i].error().kind, FailureKind::Unauthorized) << failure_text(without[i].error());
        } else {
            EXPECT_TRUE(without[i].has_value()) << failure_text(without[i].error());
        }
    }
}

TEST(McpSession, ConfirmationsUseTheTokenOfTheirPreview) {
    auto key = market_server::key_file();
    auto command = market_server::command({{"WEZ_MCP_HTTP_KEY_FILE", key.string()}});
    // These start as values, not errors. If the session never opens, `order` holds no "orderId"
    // and `unknown` still has a value, so the checks below fail instead of passing on untouched
    // variables.
    std::expected<std::string, mcp::Failure> order = "", list = "", unknown = "";
    runtime::run([&]() -> Task<void> {
        auto session = co_await mcp::Session::open(command, handshake);
        if (!session) co_return;
        // Previews with one tool, then confirms with the other on the same session, passing on the
        // token from the preview's record. The strings are taken by value so that they live in the
        // coroutine's frame across its suspensions. Inside the body, `confirm` is the tool name
        // parameter, which hides the lambda of the same name.
        auto confirm = [&](std::string prepare, std::string prepare_arguments,
                           std::string confirm) -> Task<std::expected<std::string, mcp::Failure>> {
            auto preview = co_await session->call_tool(prepare, mcp::Json::parse(prepare_arguments), call_limit);
            if (!preview) co_return std::unexpected(preview.error());
            // A preview without a record is read as an empty object, so the parse still gets valid
            // JSON and the lookup falls back to its default.
            auto token = mcp::Json::parse(mcp::record(*preview).value_or("{}")).value("token", "");
            mcp::Json arguments{{"token", token}, {"confirm", true}};
            auto done = co_await session->call_tool(confirm, arguments, call_limit);
            if (!done) co_return std::unexpected(done.error());
            co_return mcp::record(*done);
        };
        order =
            co_await confirm("prepare_wez_purchase",
                             R"({"symbol":"SPY","market":"NYSE","currency":"USD","quantity":"1","limitPrice":"500"})",
                             "confirm_wez_purchase");
        list = co_await confirm("prepare_wez_favorites",
                                R"({"name":"Mi lista","add":[{"symbol":"GGAL","market":"BCBA"}],"remove":[]})",
                                "confirm_wez_favorites");
        // A token no preview issued. It is sent on the same session after two successful
        // confirmations, so a refusal cannot be put down to a broken connection.
        mcp::Json stale{{"token", "not-a-token"}, {"confirm", true}};
        auto refused = co_await session->call_tool("confirm_wez_purchase", stale, call_limit);
        unknown = refused ? mcp::record(*refused) : std::unexpected(refused.error());
        co_await session->close();
    });
    ASSERT_TRUE(order.has_value()) << failure_text(order.error());
    EXPECT_NE(order->find("orderId"), std::string::npos) << *order;
    ASSERT_TRUE(list.has_value()) << failure_text(list.error());
    ASSERT_FALSE(unknown.has_value());
    // A bad token must count as an ordinary tool error. Unauthorized would blame the credential,
    // and Transport would blame the connection.
    EXPECT_EQ(unknown.error().kind, FailureKind::Other) << failure_text(unknown.error());
}

// One way of making the server fail, with the failure kind the client must derive from it.
struct ModeCase {
    std::string_view mode;
    FailureKind kind;
    std::string_view detail; // part of the failure's detail
};
// 401 and 403 both map to Unauthorized, while 503 and an unreadable answer map to Other. In the
// last row the connection itself ends, which is why it is a Transport failure.
constexpr ModeCase mode_cases[] = {
    {"unauthorized", FailureKind::Unauthorized, "HTTP 401"},
    {"forbidden", FailureKind::Unauthorized, "HTTP 403"},
    {"fail", FailureKind::Other, "HTTP 503"},
    {"malformed", FailureKind::Other, "not JSON"},
    {"exit", FailureKind::Transport, "transport closed"},
};

TEST(McpSession, ErrorResultsAreClassifiedByTheirText) {
    for (const auto& c : mode_cases) {
        SCOPED_TRACE(c.mode);
        // The mode reaches the server as an extra line in the key file, written as mode and tool
        // name. The first row gives "WEZ_TEST_MODE=unauthorized:get_mep_reference", and the tool
        // named there must be the one called on the next line.
        auto key = market_server::key_file({"WEZ_TEST_MODE=" + std::string(c.mode) + ":get_mep_reference"});
        auto got = call_once(market_server::command({{"WEZ_MCP_HTTP_KEY_FILE", key.string()}}), "get_mep_reference");
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, c.kind) << failure_text(got.error());
        EXPECT_NE(got.error().detail.find(c.detail), std::string::npos) << failure_text(got.error());
    }
}

// Both calls share one session. The first must fail at its own 300 ms limit, and the second, to a
// tool the mode does not name, must still get a usable record. A timeout therefore costs the call,
// not the connection.
TEST(McpSession, AHungToolIsCutAtItsLimitAndTheSessionGoesOn) {
    auto key = market_server::key_file({"WEZ_TEST_MODE=hang:get_mep_reference"});
    auto command = market_server::command({{"WEZ_MCP_HTTP_KEY_FILE", key.string()}});
    std::expected<mcp::ToolResult, mcp::Failure> hung, next;
    runtime::run([&]() -> Task<void> {
        auto session = co_await mcp::Session::open(command, handshake);
        if (!session) co_return;
        hung = co_await session->call_tool("get_mep_reference", mcp::Json::object(), 300ms);
        next = co_await session->call_tool("get_crypto_watchlist", mcp::Json::object(), call_limit);
        // Checked before the close, since afterwards it would say nothing about the effect of the
        // timeout.
        EXPECT_TRUE(session->is_open());
        co_await session->close();
    });
    ASSERT_FALSE(hung.has_value());
    EXPECT_EQ(hung.error().kind, FailureKind::Transport);
    EXPECT_NE(hung.error().detail.find("no reply within 300 ms"), std::string::npos) << hung.error().detail;
    EXPECT_TRUE(next.has_value() && mcp::record(*next).has_value());
}

// Here the caller drops the call, rather than the call reaching its limit: the race ends after 100
// ms, far below the 20 s allowed. The peer's answer to the second call reports its request number
// and the cancellations it received, so one comparison checks both that the notice was sent and
// that the reply matches the right request.
TEST(McpSession, AGivenUpCallIsCancelledAtTheServerAndItsLateReplyIgnored) {
    auto command = peer("slow");
    std::expected<mcp::ToolResult, mcp::Failure> next;
    runtime::run([&]() -> Task<void> {
        auto session = co_await mcp::Session::open(command, handshake);
        if (!session) co_return;
        auto first = co_await runtime::race(session->call_tool("first", mcp::Json::object(), call_limit),
                                            runtime::sleep_for(100ms));
        // Index 1 is the sleep, the second argument of the race.
        EXPECT_EQ(first.index(), 1u) << "the call should still have been waiting";
        next = co_await session->call_tool("second", mcp::Json::object(), call_limit);
        co_await session->close();
    });
    ASSERT_TRUE(next.has_value()) << failure_text(next.error());
    auto record = mcp::record(*next);
    ASSERT_TRUE(record.has_value()) << failure_text(record.error());
    // Request 0 is the handshake, so the given-up call was request 1.
    EXPECT_EQ(mcp::Json::parse(*record), mcp::Json::parse(R"({"call":2,"cancelled":[1]})"));
}

TEST(McpSession, AServerKilledMidCallIsATransportFailureAndIsReaped) {
    auto key = market_server::key_file({"WEZ_TEST_MODE=hang:get_mep_reference"});
    auto command = market_server::command({{"WEZ_MCP_HTTP_KEY_FILE", key.string()}});
    std::expected<mcp::ToolResult, mcp::Failure> killed;
    int pid = 0;
    // Both flags start at the value that fails the test, so they must be set by the run.
    bool open_after = true, reaped_while_held = false;
    runtime::run([&]() -> Task<void> {
        auto session = co_await mcp::Session::open(command, handshake);
        if (!session) co_return;
        pid = session->process_id_for_testing();
        // Waits 100 ms so that the call is under way when the signal is sent. The name hides the
        // system function inside this scope, hence the leading `::` on the real one.
        auto kill = [&]() -> Task<void> {
            co_await runtime::sleep_for(100ms);
            ::kill(pid, SIGKILL);
        };
        // Runs the call and the killer side by side; awaiting them one after the other would leave
        // the hanging call waiting for its limit before any signal was sent.
        auto [result, ignored] =
            co_await runtime::all(session->call_tool("get_mep_reference", mcp::Json::object(), call_limit), kill());
        killed = std::move(result);
        open_after = session->is_open();
        // Polls for at most 200 rounds of 10 ms, about 2 seconds, and stops early once the process
        // is gone. The session is deliberately not closed first, because the check concerns a
        // session that is still held.
        for (int i = 0; i < 200 && !reaped_while_held; ++i) {
            co_await runtime::sleep_for(10ms);
            reaped_while_held = market_server::reaped(pid);
        }
    });
    ASSERT_FALSE(killed.has_value());
    EXPECT_EQ(killed.error().kind, FailureKind::Transport);
    EXPECT_NE(killed.error().detail.find("transport closed"), std::string::npos) << killed.error().detail;
    EXPECT_FALSE(open_after);
    EXPECT_TRUE(reaped_while_held) << "the ended server must not stay a zombie while its session is held";
}

// The hang is set on "initialize", the handshake request, so it is the limit given to open() that
// must end the wait. The expected text names that limit, which tells this failure apart from the
// empty one the variable starts with.
TEST(McpSession, AHandshakeThatNeverEndsIsCutAndTheServerStopped) {
    auto key = market_server::key_file({"WEZ_TEST_MODE=hang:initialize"});
    auto command = market_server::command({{"WEZ_MCP_HTTP_KEY_FILE", key.string()}});
    std::expected<mcp::Session, mcp::Failure> session = std::unexpected(mcp::Failure{});
    runtime::run([&]() -> Task<void> { session = co_await mcp::Session::open(command, 300ms); });
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error().kind, FailureKind::Transport);
    EXPECT_NE(session.error().detail.find("no reply within 300 ms"), std::string::npos) << session.error().detail;
}

// Feeds the client malformed or ambiguous messages and checks both the kind and the wording of the
// refusal. A repeated key in the message envelope or in the handshake result is a Transport
// failure; one inside a tool result, in a message that is otherwise sound, is Other.
TEST(McpSession, ProtocolBreachesAreRefusedWithAClearError) {
    struct Case {
        std::string mode;
        std::string detail;
        // Most rows break the connection, so Transport is the default and only the two malformed
        // tool results name another kind.
        FailureKind kind = FailureKind::Transport;
    };
    const Case cases[] = {
        {"not-json-at-start", "a line that is not JSON"},
        {"not-json-later", "a line that is not JSON"},
        {"version:1999-01-01", "protocol version 1999-01-01"},
        // Which request a repeated id answers, or which result counts, is anyone's guess.
        {R"(reply:{"jsonrpc":"2.0","id":$id,"id":$id,"result":{"content":[]}})",
         R"(protocol error: the server sent a message with a duplicate key "id")"},
        {R"(reply:{"jsonrpc":"2.0","id":$id,"result":{"content":[]},"result":{"isError":true}})",
         R"(protocol error: the server sent a message with a duplicate key "result")"},
        {R"(handshake:{"jsonrpc":"2.0","id":$id,"result":{"protocolVersion":"2025-11-25","protocolVersion":"1"}})",
         R"(handshake: the server's answer has a duplicate key "protocolVersion")"},
        {R"(reply:{"jsonrpc":"2.0","id":$id,"result":{"structuredContent":{},"structuredContent":{"a":1}}})",
         R"(malformed tool result: duplicate key "structuredContent")", FailureKind::Other},
        {R"(reply:{"jsonrpc":"2.0","id":$id,"result":{"content":[{"type":"text","text":"{}","text":"[]"}]}})",
         R"(malformed tool result: a content block with a duplicate key "text")", FailureKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Some rows fail during the handshake and others at the tool call. call_once reports both
        // in the same form, so one loop can check them all.
        auto got = call_once(peer(c.mode), "anything");
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, c.kind) << failure_text(got.error());
        EXPECT_NE(got.error().detail.find(c.detail), std::string::npos) << got.error().detail;
    }
}

TEST(McpSession, AHandshakeThatTimesOutIsNotCancelled) {
    // The session kills the peer as soon as the handshake fails, before it could read anything
    // more, so a pipe in front of it keeps what the client wrote and marks its end.
    const std::filesystem::path record = temporary_folders::make("wez-mcp") / "received";
    // With `sh -c`, the words after the script become $0, $1 and $2: the record file, node and the
    // peer script. `tee` copies the client's output to both the file and the peer, and once its
    // input ends, END is appended. `>>` matters there, since `>` would wipe what was recorded.
    runtime::Command command{"/bin/sh",
                             {"-c", R"({ tee "$0"; echo END >> "$0"; } | exec "$1" "$2" mute)", record.string(),
                              market_server::node(), std::getenv("WEZ_MCP_PEER")},
                             {{"PATH", "/usr/bin:/bin"}}};
    std::expected<mcp::Session, mcp::Failure> session = std::unexpected(mcp::Failure{});
    runtime::run([&]() -> Task<void> { session = co_await mcp::Session::open(command, 300ms); });
    ASSERT_FALSE(session.has_value());
    EXPECT_NE(session.error().detail.find("no reply within 300 ms"), std::string::npos) << session.error().detail;

    std::vector<mcp::Json> received;
    // The session's failure does not mean the shell has finished writing, so the file is reread
    // every 20 ms for up to 10 seconds. If END never appears, `received` stays empty and the size
    // check fails.
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        std::ifstream in(record);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // END as the last line means the recording is complete. Parsing earlier could meet a
        // half-written line. The marker is removed first because it is not JSON.
        if (!lines.empty() && lines.back() == "END") {
            lines.pop_back();
            for (const auto& line : lines) received.push_back(mcp::Json::parse(line));
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    // Removes the whole temporary folder before the assertions below, which could otherwise return
    // early and leave it behind.
    std::filesystem::remove_all(record.parent_path());
    ASSERT_EQ(received.size(), 1u) << "only the initialize request, no cancellation of it";
    EXPECT_EQ(received[0]["method"], "initialize");
}

// The peer is told which revision to use and sends a batch. Under 2025-03-26 its ping must be
// answered, giving the record {"answered":true}; under the older and newer revisions in the table
// the same batch must break the session as a protocol error.
TEST(McpSession, BatchesAreReadOnlyUnderTheRevisionThatHasThem) {
    struct Case {
        std::string_view version;
        std::optional<std::string_view> record; // nullopt: the session breaks
    };
    constexpr Case cases[] = {
        {"2025-03-26", R"({"answered":true})"},
        {"2025-11-25", std::nullopt},
        {"2025-06-18", std::nullopt},
        {"2024-11-05", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        auto got = call_once(peer("batch:" + std::string(c.version)), "anything");
        if (c.record) {
            ASSERT_TRUE(got.has_value()) << failure_text(got.error());
            EXPECT_EQ(*got, mcp::Json::parse(*c.record)) << "the ping in a batch is answered by a batch";
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().kind, FailureKind::Transport);
            EXPECT_NE(got.error().detail.find("protocol error: the server wrote a message that is not JSON-RPC 2.0"),
                      std::string::npos)
                << got.error().detail;
        }
    }
}

TEST(McpSession, AServerLineOfSixteenMebibytesIsTheLongestTaken) {
    // 16 shifted left by 20 is 16 × 1,048,576 = 16,777,216, the number in the expected error text.
    // The cases sit on both sides of the boundary: exactly that length is taken, one more byte is
    // refused, and so is a line of 20 MiB.
    constexpr std::size_t cap = std::size_t{16} << 20;
    struct Case {
        std::size_t length;
        bool taken;
    };
    constexpr Case cases[] = {{cap, true}, {cap + 1, false}, {std::size_t{20} << 20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        auto got = call_once(peer("line:" + std::to_string(c.length)), "anything");
        if (c.taken) {
            EXPECT_TRUE(got.has_value()) << failure_text(got.error());
            continue;
        }
        ASSERT_FALSE(got.has_value());
        EXPECT_NE(got.error().detail.find("output line longer than 16777216 bytes"), std::string::npos)
            << got.error().detail;
    }
}

// The counterpart of the refused duplicates: a key repeated deeper inside the structured content
// is passed through for the reader to judge. It makes the call itself because call_once parses the
// record, which could lose the second "symbol". The final check therefore compares text with text.
TEST(McpSession, StructuredContentKeepsARepeatedKeyForItsReader) {
    std::expected<std::string, mcp::Failure> record = std::unexpected(mcp::Failure{FailureKind::Other, "not run"});
    const std::string structured = R"({"quotes":[{"symbol":"BTC"},{"symbol":"ETH","symbol":"SOL"}]})";
    runtime::run([&]() -> Task<void> {
        auto session = co_await mcp::Session::open(
            peer(R"(reply:{"jsonrpc":"2.0","id":$id,"result":{"structuredContent":)" + structured + "}}"), handshake);
        if (!session) co_return;
        auto result = co_await session->call_tool("anything", mcp::Json::object(), call_limit);
        record = result ? mcp::record(*result) : std::unexpected(result.error());
        co_await session->close();
    });
    ASSERT_TRUE(record.has_value()) << failure_text(record.error());
    EXPECT_EQ(*record, structured);
}

// Two separate sessions: one settles on an older revision, in contrast to the 1999 one refused
// above, and one has the peer send a ping. The peer's record says whether the ping was answered,
// so the client's reply is checked from the other side.
TEST(McpSession, AcceptsAnOlderRevisionAndAnswersTheServersPing) {
    auto older = call_once(peer("version:2024-11-05"), "anything");
    ASSERT_TRUE(older.has_value()) << failure_text(older.error());
    auto pinged = call_once(peer("ping"), "anything");
    ASSERT_TRUE(pinged.has_value()) << failure_text(pinged.error());
    EXPECT_EQ(*pinged, mcp::Json::parse(R"({"answered":true})"));
}

TEST(McpSession, ClosingEndsTheServerAndFailsLaterCalls) {
    int pid = 0;
    // Default-constructed, so it holds a value. If the open fails it is never assigned, and the
    // assertion that it holds an error fails.
    std::expected<mcp::ToolResult, mcp::Failure> after;
    runtime::run([&]() -> Task<void> {
        auto session = co_await mcp::Session::open(market_server::command(), handshake);
        if (!session) co_return;
        pid = session->process_id_for_testing();
        co_await session->close();
        after = co_await session->call_tool("get_mep_reference", mcp::Json::object(), call_limit);
    });
    // Asked once, without polling as in the killed-server test, so close() must have waited for
    // the process to end and collected its status before returning.
    EXPECT_TRUE(market_server::reaped(pid));
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error().kind, FailureKind::Transport);
}

// The program path does not exist, so the failure must come from starting the process and say so,
// rather than show up as a handshake that ran into its limit.
TEST(McpSession, AMissingServerProgramFailsToOpen) {
    runtime::Command command{"/nonexistent/node", {market_server::script()}, {{"PATH", "/usr/bin:/bin"}}};
    std::expected<mcp::Session, mcp::Failure> session = std::unexpected(mcp::Failure{});
    runtime::run([&]() -> Task<void> { session = co_await mcp::Session::open(command, handshake); });
    ASSERT_FALSE(session.has_value());
    EXPECT_NE(session.error().detail.find("cannot start"), std::string::npos) << session.error().detail;
}
