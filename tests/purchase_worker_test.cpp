// The purchase worker against the bundled server run by node: every stage from the estimate to
// the receipt, the approval's time limit, and the confirmations whose outcome stays unknown.
#include "src/purchase.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include "src/private_mcp.h"
#include "tests/platform/market_server.h"
#include "tests/server_children.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using purchase::Stage;

decimal::Decimal number(std::string_view text) { return *decimal::Decimal::parse(text); }

// 3 at 6.5 makes the 19.5 that the first test expects back from the server as the amount.
purchase::Order ggal() { return {"GGAL", "BCBA", "ARS", number("3"), number("6.5")}; }

// A file that does not exist gives no lines, so a log the server never wrote reads as no calls.
std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The condition is tried before the time is looked at, so it runs at least once even when the
// limit has passed. It is called again every 10 ms and may have effects, as the polling in left()
// has.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A purchase whose key file carries the given test lines, with a clock the test moves forward
// and a log of the tools the server was called with.
struct PurchaseWorker : testing::Test {
    // The key file's folder also holds the call log and the server's state, so removing the parent
    // folder clears a whole run. An empty path means there is nothing left to remove.
    fs::path key;
    fs::path calls;
    std::atomic<std::int64_t> ahead_ms = 0; // read on the worker too
    purchase::Purchase purchase;

    void SetUp() override { ASSERT_TRUE(servers().empty()) << "a server of an earlier test still runs"; }
    void TearDown() override {
        // The order matters: discarding lets the worker close its server, the wait sees it gone,
        // and only then is the folder it writes to removed.
        purchase.discard();
        EXPECT_TRUE(eventually([] { return servers().empty(); })) << "the worker left its server running";
        ::unsetenv("WEZ_MCP_PURCHASES_KEY_FILE");
        if (!key.empty()) fs::remove_all(key.parent_path());
    }

    // Estimates the order with a key file holding the lines; without `with_key` the variable
    // names a file that is not there.
    void start(std::vector<std::string> lines = {}, bool with_key = true) {
        key = market_server::key_file({}, "purchases.env");
        calls = key.parent_path() / "calls.log";
        lines.push_back("WEZ_TEST_CALLS=" + calls.string());
        // Adds to what key_file already wrote. The stream is a temporary that closes at the end of
        // this statement, so the lines are on disk before the estimate below starts a worker that
        // reads them.
        std::ofstream(key, std::ios::app) << [&] {
            std::string text;
            for (const auto& line : lines) text += line + "\n";
            return text;
        }();
        auto named = with_key ? key : key.parent_path() / "missing.env";
        ::setenv("WEZ_MCP_PURCHASES_KEY_FILE", named.c_str(), 1);
        purchase.server_path = private_mcp::server_path_from(market_server::contents() / "MacOS/wez-pet");
        // Real time keeps running under the offset, so time spent in the test counts too. The path
        // and the clock are set before estimate(), which starts the worker that uses them.
        purchase.timing.clock = [this] { return purchase::Clock::now() + std::chrono::milliseconds(ahead_ms.load()); };
        purchase.estimate(ggal());
    }
    // Polls the way the main loop does until the stage leaves `stage`'s kind.
    template <class T> bool left() {
        // Polling is what brings the worker's news into the stage. A true result says only that
        // the stage changed, not to what, so callers check the new stage themselves.
        return eventually([&] {
            purchase.poll();
            return !purchase.stage.is<T>();
        });
    }
    std::vector<std::string> confirms() const {
        std::vector<std::string> found;
        for (auto& line : lines_of(calls))
            if (line == "confirm_wez_purchase") found.push_back(line);
        return found;
    }
    // Reads the state file the server keeps beside the key. A state that does not parse or has no
    // orders counts as 0, so the tests that expect 0 also check the call log.
    std::size_t placed_orders() const {
        auto state = json::parse([&] {
            std::ifstream in(key.parent_path() / "market-state.json");
            return std::string(std::istreambuf_iterator<char>(in), {});
        }());
        if (!state || !state->contains("orders")) return 0;
        return (*state)["orders"].size();
    }
};

TEST_F(PurchaseWorker, ApprovedJustInsideTheLimitIsPlacedOnce) {
    start();
    ASSERT_TRUE(purchase.stage.is<Stage::Estimating>());
    ASSERT_TRUE(left<Stage::Estimating>());
    const auto* review = purchase.stage.get<Stage::Review>();
    ASSERT_TRUE(review) << "stage " << purchase.stage.v.index();
    EXPECT_EQ(review->preview.amount, number("19.5"));
    EXPECT_EQ(review->preview.settlement_term, "T1");

    // 100 ms short of the 55 s at which the next test expects the review to expire. The real time
    // since the preview is added to this, so no slow step belongs between the review and the
    // approval.
    ahead_ms = 54'900;
    purchase.approve(ggal());
    ASSERT_TRUE(purchase.stage.is<Stage::Confirming>());
    ASSERT_TRUE(left<Stage::Confirming>());
    const auto* placed = purchase.stage.get<Stage::Placed>();
    ASSERT_TRUE(placed) << "stage " << purchase.stage.v.index();
    EXPECT_TRUE(placed->order_id.starts_with("WEZ-")) << placed->order_id;
    EXPECT_FALSE(purchase.receiver) << "a final stage drops the worker's channel";
    EXPECT_EQ(placed_orders(), 1u);
    // The full log is compared: one preview, then one confirmation, and no other call.
    EXPECT_EQ(lines_of(calls), (std::vector<std::string>{"prepare_wez_purchase", "confirm_wez_purchase"}));
}

TEST_F(PurchaseWorker, ApprovedAtTheLimitOrForAnotherOrderExpiresAndSendsNothing) {
    struct Case {
        std::string_view name;
        std::int64_t ahead_ms;
        purchase::Order order;
    };
    auto other_limit = ggal();
    other_limit.limit_price = number("6.51");
    // The second row is only 1 s into the review, so the limit of 6.51 against the reviewed 6.5 is
    // the only reason left to expire it.
    const Case cases[] = {
        {"at 55.0 s", 55'000, ggal()},
        {"the limit changed in the form", 1'000, other_limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set back before the new review begins; otherwise the second row would start 55 s ahead
        // and then move its clock backwards to 1 s.
        ahead_ms = 0;
        start();
        ASSERT_TRUE(left<Stage::Estimating>());
        ASSERT_TRUE(purchase.stage.is<Stage::Review>());
        purchase.quantity = number("3");
        ahead_ms = c.ahead_ms;
        purchase.approve(c.order);
        // Read without polling: approve() itself ends the review, with no word from the worker.
        const auto* failed = purchase.stage.get<Stage::Failed>();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->message, purchase::review_expired);
        EXPECT_EQ(purchase.quantity, number("3")) << "the form goes back to its limit step";
        EXPECT_FALSE(purchase.poll()) << "nothing more comes from the abandoned worker";
        // Wait for the server to end before reading the log, so a confirmation sent late would
        // still be seen.
        EXPECT_TRUE(eventually([] { return servers().empty(); }));
        EXPECT_TRUE(confirms().empty());
        EXPECT_EQ(placed_orders(), 0u);
        purchase.discard();
        fs::remove_all(key.parent_path());
    }
    // The loop removed each folder itself, so TearDown is told there is none left.
    key.clear();
}

TEST_F(PurchaseWorker, TheWorkersOwnWaitEndsTheReview) {
    // Nobody approves and the clock is not moved, so one real second has to end the review, and
    // the news arrives through poll().
    purchase.timing.review_limit = 1s;
    start();
    ASSERT_TRUE(left<Stage::Estimating>());
    ASSERT_TRUE(purchase.stage.is<Stage::Review>());
    ASSERT_TRUE(left<Stage::Review>());
    const auto* failed = purchase.stage.get<Stage::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, purchase::review_expired);
    purchase.approve(ggal());
    EXPECT_TRUE(purchase.stage.is<Stage::Failed>()) << "approving outside Review does nothing";
    EXPECT_TRUE(eventually([] { return servers().empty(); }));
    EXPECT_TRUE(confirms().empty());
}

TEST_F(PurchaseWorker, AConfirmationWithoutAVerifiedAnswerIsUnknownAndNeverRepeated) {
    struct Case {
        std::string_view name;
        std::vector<std::string> lines;
        std::function<void(PurchaseWorker&)> meanwhile = [](PurchaseWorker&) {};
        std::chrono::seconds call_limit = private_mcp::call_limit;
        std::chrono::seconds before_approval{0};
    };
    // In each row the confirmation reaches the server but no usable receipt returns, so the order
    // may or may not have been placed. The hanging call gets a limit of 2 s, well inside the 20 s
    // that left() waits. The 1 s token is approved after 2 s: too old for the server, yet early
    // enough in the review for approve() to go ahead.
    const Case cases[] = {
        {"a blank order id", {"WEZ_TEST_MODE=mismatch:confirm_wez_purchase"}},
        {"the server exits during the call", {"WEZ_TEST_MODE=exit:confirm_wez_purchase"}},
        {"no answer within the call limit", {"WEZ_TEST_MODE=hang:confirm_wez_purchase"}, [](PurchaseWorker&) {}, 2s},
        {"the server is killed while it hangs",
         {"WEZ_TEST_MODE=hang:confirm_wez_purchase"},
         [](PurchaseWorker& t) {
             // Kill only once the call is logged; a server killed earlier would never have
             // received the confirmation, which is another case.
             ASSERT_TRUE(eventually([&] { return t.confirms().size() == 1; }));
             for (int pid : servers()) ::kill(pid, SIGKILL);
         }},
        {"the token expired at the server",
         {"WEZ_TEST_TOKEN_TTL=1"},
         [](PurchaseWorker&) {},
         private_mcp::call_limit,
         2s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every row and before start(), so the 2 s of the hanging row does not carry over
        // to the next.
        purchase.timing.call_limit = c.call_limit;
        start(c.lines);
        ASSERT_TRUE(left<Stage::Estimating>());
        ASSERT_TRUE(purchase.stage.is<Stage::Review>());
        std::this_thread::sleep_for(c.before_approval);
        purchase.approve(ggal());
        ASSERT_TRUE(purchase.stage.is<Stage::Confirming>());
        c.meanwhile(*this);
        // Discarding now must change nothing: the order may already be placed, and dropping the
        // worker would lose its outcome.
        purchase.discard();
        EXPECT_TRUE(purchase.stage.is<Stage::Confirming>()) << "a confirmation in flight is never abandoned";
        ASSERT_TRUE(left<Stage::Confirming>());
        EXPECT_TRUE(purchase.stage.is<Stage::Unknown>()) << "stage " << purchase.stage.v.index();
        // Exactly one line in the log shows that the failed call was not tried again, which could
        // have bought twice.
        EXPECT_EQ(confirms().size(), 1u);
        EXPECT_TRUE(eventually([] { return servers().empty(); }));
        purchase.discard();
        fs::remove_all(key.parent_path());
    }
    key.clear();
}

TEST_F(PurchaseWorker, EstimateFailuresEndWithoutAReview) {
    struct Case {
        std::string_view name;
        std::vector<std::string> lines;
        bool key = true;
        std::string_view message = purchase::estimate_failure;
    };
    // The first four rows fail at the preview call and share the general message. The last two
    // fail before it, and their own messages tell a missing permission from a failed connection.
    const Case cases[] = {
        {"an unreadable preview", {"WEZ_TEST_MODE=malformed:prepare_wez_purchase"}},
        {"a preview of another settlement", {"WEZ_TEST_MODE=mismatch:prepare_wez_purchase"}},
        {"an error result", {"WEZ_TEST_MODE=fail:prepare_wez_purchase"}},
        {"the server exits", {"WEZ_TEST_MODE=exit:prepare_wez_purchase"}},
        {"no key file", {}, false, "Falta el permiso de compras de WEZ."},
        {"no handshake", {"WEZ_TEST_MODE=exit:initialize"}, true, "No pude conectar con WEZ."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.lines, c.key);
        ASSERT_TRUE(left<Stage::Estimating>());
        const auto* failed = purchase.stage.get<Stage::Failed>();
        ASSERT_TRUE(failed) << "stage " << purchase.stage.v.index();
        EXPECT_EQ(failed->message, c.message);
        EXPECT_FALSE(purchase.approval) << "nothing waits for an approval";
        EXPECT_TRUE(eventually([] { return servers().empty(); }));
        EXPECT_TRUE(confirms().empty());
        purchase.discard();
        fs::remove_all(key.parent_path());
    }
    key.clear();
}

TEST_F(PurchaseWorker, DiscardedWhileEstimatingStaysIdleAndLeavesNoServer) {
    start();
    // Waiting for the logged call makes sure the discard meets a request in progress, not a worker
    // that has yet to start its server.
    ASSERT_TRUE(eventually([&] { return !lines_of(calls).empty(); })) << "the preview was asked for";
    purchase.discard();
    EXPECT_TRUE(purchase.stage.is<Stage::Idle>());
    EXPECT_TRUE(eventually([] { return servers().empty(); }));
    EXPECT_FALSE(purchase.poll());
    EXPECT_TRUE(purchase.stage.is<Stage::Idle>()) << "the late preview is never shown";
}

TEST_F(PurchaseWorker, ANewerEstimateSilencesTheOlderWorker) {
    start();
    // Started over the first estimate without a discard, so estimate() itself has to cut the older
    // worker off.
    purchase.estimate(ggal());
    ASSERT_TRUE(left<Stage::Estimating>());
    ASSERT_TRUE(purchase.stage.is<Stage::Review>());
    // One server stays because the review still needs it for a confirmation; a second one would
    // belong to the older worker.
    EXPECT_TRUE(eventually([] { return servers().size() == 1; })) << "the older worker closed its server";
    EXPECT_FALSE(purchase.poll()) << "one review only";
}

} // namespace
