/*
 * Feeds watcher events straight into Pet::receive() and checks what they change: quotes, tray
 * state, mascot reaction, saved book, alerts and desktop notifications. Crypto and broker quotes
 * share one list but are replaced by source, so losing one source leaves the other's quotes in
 * place. Book keys, selection and rules are set before the quotes are sent, because the arriving
 * batch is what completes keys and tests targets. Notifications are read back through the
 * fixture's posted(), and one test answers a notification and ticks until the panel opens.
 */
#include "src/main.h"

#include <sstream>

#include "src/strings.h"
#include "tests/pet_watcher_fixture.h"
#include "tests/quotes.h"

namespace {

using namespace pet_watcher;
using watcher::Event;

// The result is dereferenced unchecked, so the text must be a well-formed number.
decimal::Decimal amount(std::string_view text) { return *decimal::Decimal::parse(text); }

// A complete broker batch with an empty catalog; without a second argument it carries no portfolio
// return.
Event broker(std::vector<watcher::Quote> quotes, std::optional<decimal::Decimal> portfolio = std::nullopt) {
    return {Event::Broker{.catalog = {}, .quotes = std::move(quotes), .portfolio_return = portfolio, .partial = false}};
}

// Keeps the order of the quotes, so the comparisons below check position as well as content.
std::vector<std::string> keys_of(const std::vector<watcher::Quote>& quotes) {
    std::vector<std::string> keys;
    for (const auto& q : quotes) keys.push_back(q.key());
    return keys;
}

using Keys = std::vector<std::string>;

// The activity lines of captured diagnostics; the fixture's own watcher thread may write its
// lines in between at any moment.
std::string activity_lines(const std::string& diagnostics) {
    std::string kept;
    std::istringstream lines(diagnostics);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("Activity sync: ")) kept += line + "\n";
    return kept;
}

struct Intake : PetWatcherFixture {};

// The second crypto batch lacks BTC and the second broker batch lacks SPY, so both are dropped,
// while neither batch touches the other source's quotes.
TEST_F(Intake, EachSourceReplacesAndLosesOnlyItsOwnQuotes) {
    auto& p = start();
    testing::internal::CaptureStderr();
    p.receive({Event::Quotes{{make_quote("BTC", {.price = "100"}), make_quote("ETH", {.price = "10"})}}});
    p.receive(broker({make_quote("NYSE:SPY:USD:ACCION", {.price = "700"})}));
    p.receive({Event::Quotes{{make_quote("ETH", {.price = "11"})}}});
    p.receive(broker({make_quote("BCBA:GGAL:ARS:ACCION", {.price = "5000"})}));
    std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(keys_of(p.quotes), (Keys{"ETH", "BCBA:GGAL:ARS:ACCION"}));
    // Counts occurrences in the captured text. Two batches per source were received, so a count of
    // 1 shows that the second was not reported again.
    auto count = [&](std::string_view line) {
        std::size_t found = 0;
        for (auto at = diagnostics.find(line); at != std::string::npos; at = diagnostics.find(line, at + 1)) ++found;
        return found;
    };
    EXPECT_EQ(count("Reference price received\n"), 1u) << "each first batch is told once";
    EXPECT_EQ(count("Broker watchlist received (partial: false)\n"), 1u);
    EXPECT_FALSE(p.refreshing);

    p.receive({Event::Status{"Sin conexión al MCP"}});
    EXPECT_EQ(keys_of(p.quotes), (Keys{"BCBA:GGAL:ARS:ACCION"})) << "a data failure drops the crypto quotes";
    EXPECT_EQ(p.status_error, "Sin conexión al MCP");

    p.receive({Event::Refreshing{}});
    EXPECT_TRUE(p.refreshing);
    // A new crypto batch also clears the error left by the failed status.
    p.receive({Event::Quotes{{make_quote("BTC", {.price = "101"})}}});
    EXPECT_FALSE(p.status_error);
    p.receive({Event::BrokerUnavailable{}});
    EXPECT_EQ(keys_of(p.quotes), (Keys{"BTC"}));
    EXPECT_TRUE(p.workspace.no_broker_list);
}

// BTC comes second in the first batch, so the reaction follows the selected key and not the first
// quote.
TEST_F(Intake, SelectedInstrumentMovingGivesTheMascotAReaction) {
    auto& p = start();
    p.panel_open = true;
    p.page = PanelPage::Watchlist;
    p.book.selected = "BTC";
    auto up = make_quote("BTC", {.price = "110"});
    // The direction is read from the quote itself: no earlier BTC price has been received, yet
    // this batch already makes the mascot cheer.
    up.direction = std::strong_ordering::greater;
    p.receive({Event::Quotes{{make_quote("ETH", {.price = "1"}), up}}});
    ASSERT_TRUE(p.reaction);
    EXPECT_EQ(p.reaction->first, mascot::mood::cheer);
    auto down = make_quote("BTC", {.price = "100"});
    down.direction = std::strong_ordering::less;
    p.receive({Event::Quotes{{down}}});
    EXPECT_EQ(p.reaction->first, mascot::mood::downcast);
}

// Five account events give four diagnostic lines, because the repeated error adds none. Of the
// three errors only the one that follows the connection is notified: the first has no connection
// to lose and the last repeats a known state.
TEST_F(Intake, AccountLossAfterAConnectionIsNotifiedOnce) {
    auto& p = start();
    testing::internal::CaptureStderr();
    p.receive({Event::Account{{watcher::Account::Error{"Sin conexión al MCP"}}}});
    p.receive({Event::Account{{watcher::Account::Connected{}}}});
    p.receive({Event::Recent{{watcher::RecentActivity{"Compra", "1 GGAL", "02/03"}}}});
    EXPECT_EQ(p.tray_state.status, "Cuenta conectada");
    EXPECT_EQ(p.recent.size(), 1u);
    p.receive({Event::Account{{watcher::Account::Error{"Renová el token de WEZ"}}}});
    p.receive({Event::Account{{watcher::Account::Error{"Renová el token de WEZ"}}}});
    p.receive({Event::Account{{watcher::Account::Unlinked{}}}});
    EXPECT_EQ(activity_lines(testing::internal::GetCapturedStderr()),
              "Activity sync: unavailable\nActivity sync: connected\nActivity sync: unavailable\n"
              "Activity sync: disabled\n");
    EXPECT_TRUE(p.recent.empty());
    EXPECT_EQ(p.tray_state.status, "Cuenta sin vincular");

    auto notes = posted(1);
    ASSERT_EQ(notes.size(), 1u) << "the error at start and the repeated error post nothing";
    EXPECT_EQ(notes[0].title, "WEZ · Seguimiento interrumpido");
    EXPECT_EQ(notes[0].body, "No pude leer los movimientos. Voy a volver a intentar en un minuto.");
}

// Muting depends on both the title and the book's dividends setting: the same dividend is dropped
// while it is off and announced once it is on. The purchase arrives with the activity page open,
// so it leaves the unread count at 1 but is still notified.
TEST_F(Intake, ActivityIsAnnouncedUnlessItIsAMutedDividend) {
    auto& p = start();
    p.book.dividends = false;
    p.receive({Event::Activity{"Pago de dividendos GGAL", "ARS 1.000,00"}});
    EXPECT_EQ(p.tray_state.unread, 0u);
    EXPECT_FALSE(p.reaction);

    p.book.dividends = true;
    p.receive({Event::Activity{"Pago de dividendos GGAL", "ARS 1.000,00"}});
    EXPECT_EQ(p.tray_state.unread, 1u);
    EXPECT_EQ(p.reaction->first, mascot::mood::alert);
    p.panel_open = true;
    p.page = PanelPage::Activity;
    p.receive({Event::Activity{"Compra ejecutada", "10 SPY"}});
    EXPECT_EQ(p.tray_state.unread, 1u) << "the open activity page counts as read";

    auto notes = posted(2);
    // Three activities were received; the muted dividend is the one without a notification.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].title, "WEZ · Pago de dividendos GGAL");
    EXPECT_EQ(notes[0].body, "ARS 1.000,00");
    EXPECT_EQ(notes[1].title, "WEZ · Compra ejecutada");
}

// A pending key has a market and a symbol but an empty currency and type. It is completed when
// exactly one quote of the batch fits: GGAL has one, SPY comes in both USD and ARS and stays
// ambiguous.
TEST_F(Intake, PendingFavouriteKeysAreCompletedByOneQuoteOnly) {
    auto& p = start();
    p.book.keys = {"BCBA:GGAL::", "BTC", "BCBA:GGAL:ARS:ACCION", "NYSE:SPY::"};
    p.book.selected = "BCBA:GGAL::";
    book::Rule rule;
    rule.key = "NYSE:SPY::";
    rule.target = amount("1");
    p.book.alerts = {rule};
    p.receive(broker({make_quote("BCBA:GGAL:ARS:ACCION", {.price = "5000"}),
                      make_quote("NYSE:SPY:USD:ACCION", {.price = "700"}),
                      make_quote("NYSE:SPY:ARS:ACCION", {.price = "700000"})}));
    // The completed GGAL key keeps its place at the front, and the full key that stood third is
    // removed as its duplicate.
    EXPECT_EQ(p.book.keys, (Keys{"BCBA:GGAL:ARS:ACCION", "BTC", "NYSE:SPY::"}))
        << "GGAL completed and its copy dropped; SPY has two quotes and stays pending";
    // The selection follows the completed key; otherwise it would point to a key no longer in the
    // list.
    EXPECT_EQ(p.book.selected, "BCBA:GGAL:ARS:ACCION");
    EXPECT_EQ(p.book.alerts[0].key, "NYSE:SPY::");
    // The save has to be on disk before load() reads the book back.
    files::finish_saves();
    EXPECT_EQ(book::Book::load().keys, p.book.keys) << "the completed book is saved";
}

TEST_F(Intake, MarketDefaultsWaitWhileTheListIsEdited) {
    auto& p = start();
    auto quotes = std::vector{make_quote("NYSE:SPY:USD:ACCION", {.price = "700"})};
    // The key is built from the quote's fields, so this changes its last part from ACCION to ETF,
    // as the final comparison expects.
    quotes[0].asset_type = "ETF";
    p.page = PanelPage::ListEditor;
    // The same batch is sent twice. With the list editor open it leaves the keys alone; once the
    // page has changed, SPY goes in ahead of the existing ones.
    p.receive(broker(quotes));
    EXPECT_EQ(p.book.keys, (Keys{"BTC", "ETH", "USDC"}));
    p.page = PanelPage::Watchlist;
    p.receive(broker(quotes));
    EXPECT_EQ(p.book.keys, (Keys{"NYSE:SPY:USD:ETF", "BTC", "ETH", "USDC"}));
}

TEST_F(Intake, ReachedAlertReactsWaitsOnTheAlertsPageAndIsNotified) {
    auto& p = start();
    book::Rule btc;
    // Metric and direction keep the rule's defaults, which the message below shows as price at or
    // above the target.
    btc.key = "BTC";
    btc.target = amount("100");
    book::Rule portfolio;
    portfolio.metric = book::Metric::Portfolio;
    portfolio.target = amount("-3");
    portfolio.above = false;
    p.book.alerts = {btc, portfolio};

    p.receive({Event::Quotes{{make_quote("BTC", {.price = "120"})}}});
    EXPECT_EQ(p.workspace.alert_bubble, "BTC · Precio ≥ 100,00 ARS");
    ASSERT_TRUE(p.reaction);
    EXPECT_EQ(p.reaction->first, mascot::mood::alert);
    // 120 already crossed the target of 100 and 130 is still above it, so this is no new crossing.
    p.receive({Event::Quotes{{make_quote("BTC", {.price = "130"})}}});
    // No quotes are needed for the portfolio rule: a return of -4 is at or below its target of -3.
    p.receive(broker({}, amount("-4")));
    EXPECT_EQ(p.workspace.alert_bubble, "WEZ · Cartera AR ≤ −3,00 %") << "the last message stays";

    auto notes = posted(2);
    ASSERT_EQ(notes.size(), 2u) << "one notification per crossing";
    EXPECT_EQ(notes[0].app, "WEZ Pet");
    EXPECT_EQ(notes[0].title, "WEZ · Se alcanzó tu objetivo");
    EXPECT_EQ(notes[0].body, "BTC · Precio ≥ 100,00 ARS");
    EXPECT_EQ(notes[1].body, "WEZ · Cartera AR ≤ −3,00 %");

    // Answers the first notification by its id. The panel is still closed, and the loop below
    // gives the answer up to 15 seconds to open it.
    ASSERT_TRUE(bus->answer(notes[0].id));
    // The answer comes back over the bus; each tick carries out what has arrived.
    for (auto until = std::chrono::steady_clock::now() + 15s;
         !p.panel_open && std::chrono::steady_clock::now() < until;) {
        pump_for(50ms);
        p.tick(*window);
    }
    EXPECT_TRUE(p.panel_open);
    EXPECT_EQ(p.page, PanelPage::Alerts) << "answering the notification opens the alerts page";
}

// An activity title or an alert message of any length reaches the notification daemon cut to what
// it shows, ending in "…", with whole characters.
TEST_F(Intake, LongTextsAreCutBeforeTheyAreNotified) {
    auto& p = start();
    std::string title(1'000'000, 'x');
    title += "ñandú ñandú";
    p.receive({Event::Activity{title, "10 SPY"}});
    // Passes a message of 1,048,576 characters directly, without a rule that would produce it.
    p.notify_alerts({std::string(1 << 20, 'm')});

    auto notes = posted(2);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].title, strings::shortened("WEZ · " + title, 120));
    EXPECT_EQ(notes[0].body, "10 SPY");
    // 399 characters and the ellipsis make 400.
    EXPECT_EQ(notes[1].body, std::string(399, 'm') + "…");
    for (const auto& note : notes) {
        // size() counts bytes, not characters: the body of 399 letters and a three-byte ellipsis
        // takes 402.
        EXPECT_LE(note.title.size(), 400u);
        EXPECT_LE(note.body.size(), 1'600u);
        // One long text was sent per notification: the title in the first, the body in the second.
        // The other part is short and need not end in an ellipsis.
        EXPECT_TRUE(note.title.ends_with("…") || note.body.ends_with("…"));
    }
}

} // namespace
