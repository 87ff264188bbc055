#include "src/watcher_thread.h"
#include "platform/files/writer.h"
#include "tests/server_children.h"
#include "tests/own_home.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

// The watcher against the bundled local server run by node, with a temporary HOME and key
// files. Rounds and call limits are shortened; nothing here waits a real minute.

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using watcher::Event;

// The server script of the application folder that the build assembles beside tests/.
fs::path script() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "WEZ Pet.app/Contents/Resources/market.mjs";
}

template <class T> bool is(const Event& event) { return std::holds_alternative<T>(event.v); }

std::string account_text(const Event& event) {
    const auto& account = std::get<Event::Account>(event.v).account;
    if (std::holds_alternative<watcher::Account::Connected>(account.v)) return "connected";
    if (std::holds_alternative<watcher::Account::Unlinked>(account.v)) return "unlinked";
    return std::get<watcher::Account::Error>(account.v).text;
}

constexpr const char* variables[] = {"WEZ_MCP_HTTP_KEY_FILE", "WEZ_API_ACCESS_TOKEN_FILE", "WEZ_API_ACCESS_TOKEN",
                                     "HOME"};

struct WatcherRound : testing::Test {
    fs::path home;
    std::optional<runtime::Receiver<Event>> events;
    std::optional<runtime::Sender<watcher::Command>> commands;
    std::vector<Event> seen; // every event taken so far, in arrival order

    void SetUp() override {
        for (const char* name : variables) ::unsetenv(name);
        home = own_home("wez-watcher");
    }
    void TearDown() override {
        commands.reset();
        wait_for_no_server();
        for (const char* name : variables) ::unsetenv(name);
        remove_home(home);
    }

    fs::path key_file(const std::vector<std::string>& lines = {"WEZ_API_KEY=test-key"}) {
        auto path = home / ".config/wez/nubo-mcp/pet.env";
        fs::create_directories(path.parent_path());
        std::ofstream out(path);
        for (const auto& line : lines) out << line << "\n";
        return path;
    }

    void start(watcher::Limits limits, std::vector<std::string> symbols = {"NYSE:SPY"}) {
        auto [sender, receiver] = runtime::channel<Event>();
        events.emplace(std::move(receiver));
        commands.emplace(watcher::start(script(), std::move(sender), limits));
        commands->send({watcher::Command::Symbols{std::move(symbols)}});
    }

    // Takes events until one satisfies `done` or the deadline passes; the index of that
    // event in `seen`, or nullopt.
    std::optional<std::size_t> wait_for(const std::function<bool(const Event&)>& done,
                                        std::chrono::milliseconds deadline = 15s) {
        auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            while (auto event = events->try_receive()) {
                seen.push_back(std::move(*event));
                if (done(seen.back())) return seen.size() - 1;
            }
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }
    template <class T> std::optional<std::size_t> wait_for(std::chrono::milliseconds deadline = 15s) {
        return wait_for([](const Event& e) { return is<T>(e); }, deadline);
    }
    // True when an event of the type was taken since `from` or arrives before the deadline.
    template <class T> bool has_or_gets(std::size_t from, std::chrono::milliseconds deadline = 15s) {
        return !since<T>(from).empty() || wait_for<T>(deadline);
    }
    // Takes whatever has arrived after a short settling time, so later waits see only news.
    void settle() {
        std::this_thread::sleep_for(300ms);
        while (auto event = events->try_receive()) seen.push_back(std::move(*event));
    }
    // The index of the newest event of one type taken so far, or 0.
    template <class T> std::size_t last() const {
        for (std::size_t i = seen.size(); i > 0; --i)
            if (is<T>(seen[i - 1])) return i - 1;
        return 0;
    }
    // The events after `from` of one type.
    template <class T> std::vector<const Event*> since(std::size_t from) const {
        std::vector<const Event*> found;
        for (std::size_t i = from; i < seen.size(); ++i)
            if (is<T>(seen[i])) found.push_back(&seen[i]);
        return found;
    }
    // Waits until a round with a credential has reported quotes, prices, the broker list and
    // the recent activity since `from`.
    void wait_for_full_round(std::size_t from) {
        auto complete = [&](const Event&) {
            return !since<Event::Quotes>(from).empty() && !since<Event::Prices>(from).empty() &&
                   !since<Event::Broker>(from).empty() && !since<Event::Recent>(from).empty();
        };
        if (!complete(Event{})) {
            ASSERT_TRUE(wait_for(complete)) << "the round did not report everything";
        }
    }
    void wait_for_no_server() {
        auto until = std::chrono::steady_clock::now() + 10s;
        while (!servers().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    }
};

TEST_F(WatcherRound, FirstRoundReportsQuotesPricesAndActivityWithTheKeyFile) {
    key_file();
    start({});
    auto refreshing = wait_for<Event::Refreshing>();
    ASSERT_TRUE(refreshing);
    EXPECT_EQ(*refreshing, 0u) << "a round starts by saying so";
    wait_for_full_round(0);

    auto quotes = since<Event::Quotes>(0);
    ASSERT_EQ(quotes.size(), 1u);
    const auto& crypto = std::get<Event::Quotes>(quotes[0]->v).quotes;
    ASSERT_FALSE(crypto.empty());
    for (const auto& quote : crypto) EXPECT_EQ(quote.market, "Cripto");

    const auto& broker = std::get<Event::Broker>(since<Event::Broker>(0)[0]->v);
    EXPECT_TRUE(std::ranges::any_of(broker.quotes, [](const watcher::Quote& q) {
        return q.market == "NYSE" && q.symbol == "SPY";
    })) << "the symbol list reaches get_wez_watchlist";

    EXPECT_TRUE(std::get<Event::Prices>(since<Event::Prices>(0)[0]->v).prices.mep) << "the MEP rate arrives";
    auto accounts = since<Event::Account>(0);
    ASSERT_FALSE(accounts.empty());
    EXPECT_EQ(account_text(*accounts[0]), "connected");
    EXPECT_TRUE(since<Event::Status>(0).empty());

    ASSERT_EQ(servers().size(), 1u);
    auto server = servers()[0];
    auto environment = [&] {
        std::ifstream in("/proc/" + std::to_string(server) + "/environ");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    EXPECT_NE(environment.find("WEZ_MCP_HTTP_KEY_FILE=" + (home / ".config/wez/nubo-mcp/pet.env").string()),
              std::string::npos);
    EXPECT_EQ(environment.find("HOME="), std::string::npos) << "the server gets no HOME";
}

TEST_F(WatcherRound, ChangedSymbolsPollAtOnceAndTheSessionIsKept) {
    key_file();
    start({});
    wait_for_full_round(0);
    auto first_server = servers();
    ASSERT_EQ(first_server.size(), 1u);

    std::size_t mark = seen.size();
    commands->send({watcher::Command::Symbols{{"NYSE:SPY", "BCBA:GGAL"}}});
    ASSERT_TRUE(wait_for<Event::Refreshing>(5s)) << "a new list starts a round at once";
    wait_for_full_round(mark);
    const auto& broker = std::get<Event::Broker>(since<Event::Broker>(mark)[0]->v);
    EXPECT_TRUE(std::ranges::any_of(broker.quotes, [](const watcher::Quote& q) { return q.symbol == "GGAL"; }));
    EXPECT_EQ(servers(), first_server) << "the same credential and a running server: one session";
}

TEST_F(WatcherRound, UnchangedSymbolsDoNotAbandonTheRoundInProgress) {
    key_file({"WEZ_API_KEY=test-key", "WEZ_TEST_MODE=hang:get_mep_reference"});
    start({.round_interval = 60s, .call_limit = 3s});
    ASSERT_TRUE(wait_for<Event::Quotes>());
    ASSERT_TRUE(since<Event::Prices>(0).empty()) << "the market pair is still waiting on the hung call";
    // The thread may begin a round before it takes the first list, which then starts another:
    // only what follows the repeated list counts.
    std::size_t mark = seen.size();
    commands->send({watcher::Command::Symbols{{"NYSE:SPY"}}});
    ASSERT_TRUE(wait_for<Event::Prices>(20s)) << "the round went on to its end";
    EXPECT_TRUE(since<Event::Refreshing>(mark).empty());
    EXPECT_FALSE(wait_for<Event::Refreshing>(1s)) << "and no other round started";
}

TEST_F(WatcherRound, RefreshAbandonsTheRoundAndStartsAnother) {
    key_file({"WEZ_API_KEY=test-key", "WEZ_TEST_MODE=hang:get_mep_reference"});
    start({.round_interval = 60s, .call_limit = 5s});
    ASSERT_TRUE(wait_for<Event::Quotes>());
    commands->send({watcher::Command::Refresh{}});
    auto second = wait_for<Event::Refreshing>(3s);
    ASSERT_TRUE(second);
    EXPECT_TRUE(since<Event::Prices>(0).empty()) << "the abandoned round reports nothing more";
}

TEST_F(WatcherRound, PauseStopsRoundsUntilResumed) {
    key_file();
    start({.round_interval = 1s});
    wait_for_full_round(0);
    commands->send({watcher::Command::Pause{true}});
    settle();
    EXPECT_FALSE(wait_for<Event::Refreshing>(2500ms)) << "no round while paused";
    commands->send({watcher::Command::Pause{false}});
    ASSERT_TRUE(wait_for<Event::Refreshing>(1s)) << "resuming polls at once";
}

struct CredentialCase {
    const char* name;
    std::function<void(WatcherRound&)> arrange;
    const char* account; // the first account state of the round
    bool broker_unavailable;
};

TEST_F(WatcherRound, MissingOrWrongCredentialGivesTheAccountState) {
    const CredentialCase cases[] = {
        {"no credential", [](WatcherRound&) {}, "unlinked", false},
        {"token file open to others",
         [](WatcherRound& t) {
             std::ofstream(t.home / "token") << "tok\n";
             fs::permissions(t.home / "token", fs::perms::owner_read | fs::perms::others_read);
             ::setenv("WEZ_API_ACCESS_TOKEN_FILE", (t.home / "token").c_str(), 1);
         },
         "Revisá el archivo del token", true},
        {"key file without a key", [](WatcherRound& t) { t.key_file({"OTHER=1"}); }, "Renová el token de WEZ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        start({.round_interval = 60s});
        ASSERT_TRUE(has_or_gets<Event::Quotes>(0)) << "market data flows without a credential";
        ASSERT_TRUE(has_or_gets<Event::Prices>(0));
        ASSERT_TRUE(has_or_gets<Event::Account>(0));
        if (c.broker_unavailable) {
            ASSERT_TRUE(has_or_gets<Event::BrokerUnavailable>(0));
        }
        settle();
        // The symbol list can reach a watcher that has already begun a round without it;
        // that round is abandoned and the one after it is the one that counts.
        auto accounts = since<Event::Account>(last<Event::Refreshing>());
        ASSERT_EQ(accounts.size(), 1u);
        EXPECT_EQ(account_text(*accounts[0]), c.account);
        EXPECT_TRUE(since<Event::Broker>(0).empty());
        EXPECT_TRUE(since<Event::Recent>(0).empty());
        commands.reset();
        wait_for_no_server();
        seen.clear();
        fs::remove_all(home / ".config");
        ::unsetenv("WEZ_API_ACCESS_TOKEN_FILE");
    }
}

TEST_F(WatcherRound, ATokenFileLinkRepointedAtAFifoNeverStallsTheRounds) {
    const auto token = home / "token", fifo = home / "fifo", link = home / "link", next = home / "link.next";
    std::ofstream(token) << "tok\n";
    fs::permissions(token, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(token, link);
    ::setenv("WEZ_API_ACCESS_TOKEN_FILE", link.c_str(), 1);
    // As fast as it can, so that the link changes between any two steps of a lookup.
    std::atomic<bool> flipping{true};
    std::jthread flipper([&] {
        for (bool to_fifo = true; flipping; to_fifo = !to_fifo) {
            std::error_code ignored;
            fs::remove(next, ignored);
            fs::create_symlink(to_fifo ? fifo : token, next, ignored);
            fs::rename(next, link, ignored);
        }
    });
    start({.round_interval = 250ms});
    // Each round tells the account's state once, whichever file it found; a lookup that blocks
    // ends the rounds for good.
    std::size_t told = 0;
    const auto rounds_until = std::chrono::steady_clock::now() + 60s;
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(rounds_until - std::chrono::steady_clock::now());
    };
    while (told < 10 && wait_for<Event::Account>(left())) ++told;
    EXPECT_EQ(told, 10u) << "the rounds stopped";
    commands->send({watcher::Command::Refresh{}});
    EXPECT_TRUE(wait_for<Event::Refreshing>(3s)) << "Refresh went unanswered";
    flipping = false;
    flipper.join();

    // A lookup stuck in open(2) is freed by the FIFO's writer end, so the test ends either way.
    commands.reset();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!servers().empty() && std::chrono::steady_clock::now() < until) {
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(servers().empty()) << "the released watcher left its server running";
}

TEST_F(WatcherRound, HungToolIsCutAtItsLimitAndTheOtherGroupsReport) {
    key_file({"WEZ_API_KEY=test-key", "WEZ_TEST_MODE=hang:get_wez_watchlist"});
    // The limit leaves the healthy calls room on a loaded machine; the round interval lets
    // the first round end before the second.
    constexpr auto limit = 3s;
    start({.round_interval = 8s, .call_limit = limit});
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for<Event::Quotes>(20s));
    auto first = servers(); // while the hung call still holds the round open
    ASSERT_EQ(first.size(), 1u);
    auto quotes_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(has_or_gets<Event::BrokerUnavailable>(0, 20s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, limit - 100ms) << "not cut before its limit";
    EXPECT_LE(std::chrono::steady_clock::now() - quotes_at, limit + 2s) << "cut at its limit";
    ASSERT_TRUE(has_or_gets<Event::Prices>(0, 20s)) << "the market pair still reports";
    ASSERT_TRUE(has_or_gets<Event::Recent>(0, 20s)) << "and so does the activity";
    std::size_t mark = seen.size();
    ASSERT_TRUE(wait_for<Event::Refreshing>(20s));
    ASSERT_TRUE(has_or_gets<Event::Quotes>(mark, 20s));
    auto second = servers();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first) << "a call cut at its limit is a transport failure: the session is reopened";
}

TEST_F(WatcherRound, ServerKilledBetweenRoundsIsReopenedWithoutFailure) {
    key_file();
    start({.round_interval = 60s});
    wait_for_full_round(0);
    settle();
    auto first = servers();
    ASSERT_EQ(first.size(), 1u);
    ::kill(first[0], SIGKILL);
    // The session learns of the end from its closed output, and its reader reaps the server
    // just after: once the process is gone for good, the session knows it is closed.
    const auto entry = fs::path("/proc") / std::to_string(first[0]);
    for (auto until = std::chrono::steady_clock::now() + 20s;
         fs::exists(entry) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(fs::exists(entry)) << "the session did not reap its killed server";
    settle();
    std::size_t mark = seen.size();
    commands->send({watcher::Command::Refresh{}});
    ASSERT_TRUE(wait_for<Event::Refreshing>(20s));
    wait_for_full_round(mark);
    EXPECT_TRUE(since<Event::Status>(mark).empty());
    EXPECT_TRUE(since<Event::BrokerUnavailable>(mark).empty());
    auto second = servers();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);
}

TEST_F(WatcherRound, ChangedTokenOpensANewServerAndClosingEndsIt) {
    ::setenv("WEZ_API_ACCESS_TOKEN", "first-token", 1);
    start({.round_interval = 60s});
    wait_for_full_round(0);
    auto first = servers();
    ASSERT_EQ(first.size(), 1u);
    ::setenv("WEZ_API_ACCESS_TOKEN", "second-token", 1);
    std::size_t mark = seen.size();
    commands->send({watcher::Command::Refresh{}});
    wait_for_full_round(mark);
    auto second = servers();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);

    commands.reset();
    wait_for_no_server();
    EXPECT_TRUE(servers().empty()) << "closing the command channel closes the session";
}

} // namespace
