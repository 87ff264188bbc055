// Our MCP client against the SDK's own client, both talking to the bundled server: round trips
// of tools/call on an open session, and the cost of opening one (process start plus handshake).
// Then our client alone with large answers from the test peer, where reading the line counts.
#include "platform/mcp/mcp.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <benchmark/benchmark.h>
#include "platform/runtime/runtime.h"
#include "tests/platform/market_server.h"

using namespace std::chrono_literals;
using runtime::Task;

namespace {

// Calls per run of the SDK's client: one run is one benchmark iteration.
constexpr int sdk_batch = 2000;
constexpr int sdk_sessions = 5;

const bool located = [] {
    ::setenv("WEZ_BUNDLE_CONTENTS", WEZ_BENCH_CONTENTS, 0);
    return true;
}();

const std::string& key_file() {
    static const std::string file = market_server::key_file().string();
    return file;
}

runtime::Command server() { return market_server::command({{"WEZ_MCP_HTTP_KEY_FILE", key_file()}}); }

// Calls `tool` once per iteration on one session, after a first call that warms it up.
void tool_calls(benchmark::State& state, const runtime::Command& command, const std::string& tool) {
    runtime::run([&]() -> Task<void> {
        auto session = co_await mcp::Session::open(command, 10s);
        if (!session) {
            state.SkipWithError(session.error().detail.c_str());
            co_return;
        }
        co_await session->call_tool(tool, mcp::Json::object(), 20s);
        for (auto _ : state) {
            auto result = co_await session->call_tool(tool, mcp::Json::object(), 20s);
            if (!result || result->is_error) state.SkipWithError("the tool call failed");
        }
        co_await session->close();
    });
    state.SetItemsProcessed(state.iterations());
}

void our_tool_calls(benchmark::State& state) { tool_calls(state, server(), "get_mep_reference"); }

// Answers of state.range(0) crypto quotes, about 120 bytes each.
void our_large_tool_calls(benchmark::State& state) {
    runtime::Command peer{market_server::node(),
                          {WEZ_BENCH_PEER, "quotes:" + std::to_string(state.range(0))},
                          {{"PATH", "/usr/bin:/bin"}}};
    tool_calls(state, peer, "get_crypto_watchlist");
}

void our_session_open(benchmark::State& state) {
    auto command = server();
    runtime::run([&]() -> Task<void> {
        for (auto _ : state) {
            auto session = co_await mcp::Session::open(command, 10s);
            state.PauseTiming();
            if (!session) state.SkipWithError(session.error().detail.c_str());
            else co_await session->close();
            state.ResumeTiming();
        }
    });
    state.SetItemsProcessed(state.iterations());
}

// Runs the SDK's client once in node and gives the seconds it reports.
std::optional<double> sdk_run(const std::string& mode, int count) {
    runtime::Command command{market_server::node(),
                             {WEZ_BENCH_SDK_CLIENT, market_server::contents() / "Resources/node_modules",
                              market_server::node(), market_server::script(), key_file(), mode, std::to_string(count)},
                             {{"PATH", "/usr/bin:/bin"}}};
    std::optional<double> seconds;
    runtime::run([&]() -> Task<void> {
        auto client = co_await runtime::Process::start(command);
        if (!client) co_return;
        auto line = co_await client->read_line(100);
        if (line) seconds = std::strtod(line->c_str(), nullptr);
        co_await client->wait();
    });
    return seconds;
}

void sdk_tool_calls(benchmark::State& state) {
    for (auto _ : state) {
        auto seconds = sdk_run("calls", sdk_batch);
        if (!seconds) state.SkipWithError("the SDK's client failed");
        state.SetIterationTime(seconds.value_or(1) / sdk_batch);
    }
    state.SetItemsProcessed(state.iterations());
}

void sdk_session_open(benchmark::State& state) {
    for (auto _ : state) {
        auto seconds = sdk_run("connect", sdk_sessions);
        if (!seconds) state.SkipWithError("the SDK's client failed");
        state.SetIterationTime(seconds.value_or(1) / sdk_sessions);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(our_tool_calls)->Name("tools_call/our_client")->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);
BENCHMARK(sdk_tool_calls)->Name("tools_call/sdk_client")->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(3);
BENCHMARK(our_session_open)
    ->Name("spawn_and_handshake/our_client")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);
BENCHMARK(sdk_session_open)
    ->Name("spawn_and_handshake/sdk_client")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(4);
BENCHMARK(our_large_tool_calls)
    ->Name("tools_call_large/our_client")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Arg(1000)
    ->Arg(100000);
