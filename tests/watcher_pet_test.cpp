#include "src/main.h"
#include "tests/server_children.h"

#include <algorithm>
#include <dirent.h>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/files/files.h"
#include "platform/files/writer.h"

#include "tests/pet_watcher_fixture.h"
#include "tests/platform/watched_writes.h"

// Pet with its own watcher against the bundled server run by node, from a temporary HOME
// with the default key file.

namespace {

using namespace pet_watcher;

struct PetRound : PetWatcherFixture {
    void SetUp() override {
        PetWatcherFixture::SetUp();
        auto key = home / ".config/wez/nubo-mcp/pet.env";
        fs::create_directories(key.parent_path());
        std::ofstream(key) << "WEZ_API_KEY=test-key\n";
    }
};

TEST_F(PetRound, FirstRoundReachesPetWithoutBlockingItsTick) {
    auto& p = start();
    auto connected = [&] { return p.account && std::holds_alternative<watcher::Account::Connected>(p.account->v); };
    auto arrived = [&] {
        return !p.refreshing && p.prices.mep && connected() && !p.recent.empty() &&
               std::ranges::any_of(p.quotes, [](const watcher::Quote& q) { return q.market == "Cripto"; }) &&
               std::ranges::any_of(p.quotes, [](const watcher::Quote& q) { return q.market != "Cripto"; });
    };
    // Ticks that took no batch in: the round runs on the watcher thread meanwhile, so many
    // ticks poll it before it arrives. How long they take is measured by watcher_pet_bench.
    std::size_t polling_ticks = 0;
    for (auto until = std::chrono::steady_clock::now() + 20s; !arrived() && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(5ms)) {
        auto quotes_before = p.quotes.size();
        p.tick(*window);
        if (p.quotes.size() == quotes_before) ++polling_ticks;
    }
    ASSERT_TRUE(arrived()) << "the first round's quotes, prices and activity did not all reach Pet";
    EXPECT_EQ(p.tray_state.status, "Cuenta conectada");
    EXPECT_FALSE(p.status_error);

    // What the watchlist rows show is made from what arrived.
    const watcher::Quote* btc = nullptr;
    for (const auto& q : p.quotes)
        if (q.key() == "BTC") btc = &q;
    ASSERT_TRUE(btc);
    auto shown = p.prices.display("BTC", btc, p.history, p.book.range, false);
    EXPECT_TRUE(shown.price);

    EXPECT_GT(polling_ticks, 10u) << "the round was polled through many ticks";

    ASSERT_EQ(servers().size(), 1u);
    pet.reset();
    auto gone = std::chrono::steady_clock::now() + 10s;
    while (!servers().empty() && std::chrono::steady_clock::now() < gone) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(servers().empty()) << "releasing Pet ends its server";
}

// The ticks that take the first round in change the book (the market instruments join the
// list) and the history, and the round rewrites the market prices: every one of those files is
// written, and none on the thread running the ticks, which a slow disk would hold.
TEST_F(PetRound, TheTicksTakingARoundInWriteNoFileThemselves) {
    WatchedWrites watched;
    auto& p = start();
    auto arrived = [&] {
        return p.book.market_defaults_added && !p.history.samples.empty() && !p.prices.quotes.empty();
    };
    for (auto until = std::chrono::steady_clock::now() + 20s; !arrived() && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(5ms))
        p.tick(*window);
    ASSERT_TRUE(arrived()) << "the first round did not bring the market instruments, the history and the prices";
    watched.stop();

    std::vector<std::string> written;
    for (const auto& [name, thread] : watched.writes) {
        EXPECT_NE(thread, std::this_thread::get_id()) << name << " was written by a tick";
        written.push_back(name);
    }
    for (const char* name : {"watchlist.json", "history.json", "coingecko.json"})
        EXPECT_NE(std::ranges::find(written, name), written.end()) << name;
    EXPECT_TRUE(book::Book::load().market_defaults_added) << "the book on disk holds the change";
}

} // namespace
