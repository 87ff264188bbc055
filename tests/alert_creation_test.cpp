/*
 * Tests how alerts are made through Pet: targets, duplicate rules, rules already reached, paused
 * tracking, failed saves and the target's currency, then the metric menu's keys and the instrument
 * picker. The creation tests write the form's fields straight into the workspace and call
 * save_alert. A save is finished by another thread, so settle_saves has to come before its results
 * are checked. The remaining tests call Pet's form methods directly and save nothing.
 */
#include "src/main.h"

#include "tests/full_folder.h"
#include "tests/pet_watcher_fixture.h"
#include "tests/quotes.h"

namespace {

using namespace pet_watcher;

struct AlertCreation : PetWatcherFixture {
    Pet& form(std::string input, book::Metric metric = book::Metric::Price, bool above = true) {
        // Starts Pet on the first call and reuses it afterwards, so a test can fill the form again
        // over the same book, and references taken earlier stay valid.
        Pet& p = pet ? *pet : start();
        // Set on each call because a successful save moves on to the Alerts page.
        p.page = PanelPage::AlertForm;
        p.workspace.form_key = "NYSE:SPY:USD:ETF";
        p.workspace.input = std::move(input);
        p.workspace.alert_metric = metric;
        p.workspace.alert_above = above;
        return p;
    }
};

TEST_F(AlertCreation, TargetsAreValidatedByMetric) {
    // Zero parses as a number but is no valid price target; "doce" below does not parse at all.
    // Both give the same message.
    auto& p = form("0");
    p.save_alert();
    settle_saves();
    EXPECT_EQ(p.workspace.message, "Ingresá un objetivo válido, por ejemplo 1.500,50.");
    EXPECT_TRUE(p.book.alerts.empty());
    form("doce").save_alert();
    settle_saves();
    EXPECT_EQ(p.workspace.message, "Ingresá un objetivo válido, por ejemplo 1.500,50.");

    // A portfolio return may be negative, so the sign that makes no sense for a price is accepted
    // here.
    form("-3", book::Metric::Portfolio, false).save_alert();
    settle_saves();
    ASSERT_EQ(p.book.alerts.size(), 1u);
    // The form still names SPY, but a portfolio rule belongs to no instrument and is stored with
    // an empty key.
    EXPECT_EQ(p.book.alerts[0].key, "");
    EXPECT_EQ(p.book.alerts[0].message(), "WEZ · Cartera AR ≤ −3,00 %");
    EXPECT_EQ(p.page, PanelPage::Alerts);
    EXPECT_EQ(p.reaction->first, mascot::mood::heart);
}

TEST_F(AlertCreation, TheSameRuleIsRefusedWhateverItsScale) {
    auto& p = form("700");
    p.save_alert();
    settle_saves();
    ASSERT_EQ(p.book.alerts.size(), 1u);
    EXPECT_EQ(p.book.alerts[0].target.text(), "700");
    // 700 and 700,00 differ in scale but not in value, so this is the rule already held and must
    // be refused.
    form("700,00").save_alert();
    settle_saves();
    EXPECT_EQ(p.workspace.message, "Ya tenés esa alerta.");
    EXPECT_EQ(p.book.alerts.size(), 1u);
    // Only the direction differs from the first rule, which is enough to make it a new one.
    form("700,00", book::Metric::Price, false).save_alert();
    settle_saves();
    EXPECT_EQ(p.book.alerts.size(), 2u) << "the other direction is another rule";
    EXPECT_EQ(p.book.alerts[0].target.text(), "700.00") << "newest first, with its written scale";
    // Reads the book back from disk, so the scale and the order must survive the saving as well.
    EXPECT_EQ(book::Book::load().alerts, p.book.alerts) << "saved";
}

TEST_F(AlertCreation, AlreadyReachedRuleIsAnnouncedAtOnceAndOnlyOnce) {
    auto& p = form("700");
    // The price held, 705, is already past the target of 700 when the rule is made, so saving it
    // must mark it reached and announce it.
    p.quotes = {make_quote("NYSE:SPY:USD:ETF", {.price = "705"})};
    p.save_alert();
    settle_saves();
    ASSERT_EQ(p.book.alerts.size(), 1u);
    EXPECT_TRUE(p.book.alerts[0].reached);
    EXPECT_EQ(p.page, PanelPage::Alerts);
    // 710 is also above 700, but the reached flag is set by now, so the evaluation in
    // receive_prices must return no message for it.
    p.receive({watcher::Event::Broker{.catalog = {},
                                      .quotes = {make_quote("NYSE:SPY:USD:ETF", {.price = "710"})},
                                      .portfolio_return = {},
                                      .partial = false}});
    auto notes = posted(1);
    ASSERT_EQ(notes.size(), 1u) << "the next batch above the target posts nothing";
    EXPECT_EQ(notes[0].title, "WEZ · Se alcanzó tu objetivo");
    EXPECT_EQ(notes[0].body, "SPY · Precio ≥ 700,00 USD");
}

TEST_F(AlertCreation, WhilePausedTheRuleIsStoredUnreachedWithANotice) {
    auto& p = form("700");
    // The same 705 against 700 as in the test before, so the pause alone explains the different
    // outcome.
    p.quotes = {make_quote("NYSE:SPY:USD:ETF", {.price = "705"})};
    p.tray_state.paused = true;
    p.save_alert();
    settle_saves();
    ASSERT_EQ(p.book.alerts.size(), 1u);
    // Left unreached although the price is past the target: marking it would count as an
    // announcement that nobody received.
    EXPECT_FALSE(p.book.alerts[0].reached);
    EXPECT_EQ(p.workspace.message, "Alerta guardada. Reanudá el seguimiento para recibir avisos.");
    EXPECT_TRUE(posted(0).empty());
}

// A rule the disk cannot take is given up once the writer thread has tried it: the form stays
// with its entry, and the book and the file keep the rules they had. Both ways a save fails: no
// configuration folder at all, and a full disk.
TEST_F(AlertCreation, FailedSaveLeavesTheRulesAndTheEntryAsTheyWere) {
    auto& p = form("700");
    p.save_alert();
    settle_saves();
    // A copy, because p.book.alerts is the live list that the failed saves below must leave alone.
    const auto before = p.book.alerts;
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    form("800").save_alert();
    settle_saves();
    // The first way to fail: with neither variable set, no configuration folder can be found.
    EXPECT_EQ(p.workspace.message, "No pude guardar la alerta. Volvé a intentar.");
    EXPECT_EQ(p.book.alerts, before);
    EXPECT_EQ(p.workspace.input, "800");
    EXPECT_EQ(p.page, PanelPage::AlertForm);

    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    FullFolder full(home / "config");
    // The half without a folder has already run by now, so a skip gives up only the full-disk
    // half.
    if (!full.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    // Saved while there is still room, so that the load() after the failed save has a complete
    // file to find.
    ASSERT_TRUE(p.book.save());
    full.fill();
    form("900").save_alert();
    settle_saves();
    EXPECT_EQ(p.workspace.message, "No pude guardar la alerta. Volvé a intentar.");
    EXPECT_EQ(p.book.alerts, before);
    // The file must still hold the old rules in full: a failed write may not leave it cut short or
    // half replaced.
    EXPECT_EQ(book::Book::load().alerts, before);
    EXPECT_EQ(p.workspace.input, "900");
    EXPECT_EQ(p.page, PanelPage::AlertForm);

    full.make_room();
    // The same entry now goes through, which also shows that the failed attempt left no 900 rule
    // behind to refuse it as a duplicate.
    form("900").save_alert();
    settle_saves();
    EXPECT_EQ(p.page, PanelPage::Alerts) << p.workspace.message;
    EXPECT_EQ(book::Book::load().alerts, p.book.alerts);
}

// The form's target currency: dollars only for a peso instrument's price; a key not in the
// form is the watchlist's selection.
struct CurrencyCase {
    std::string_view name;
    std::optional<std::string> form_key; // nullopt: the form follows Book::selected
    book::Metric metric;
    bool dollars;
    std::string_view expected;
    bool dollar_rule; // the rule saved would hold a dollar target of a peso price
};
// The currency is the third field of a key, as in BCBA:GGAL:ARS:ACCION. A bare BTC counts as
// pesos, and NYSE:SPY:: has no currency yet, so none is expected. SPY asked in dollars gives USD
// but no dollar rule, because its price is in dollars already.
const CurrencyCase currency_cases[] = {
    {"peso price in pesos", "BCBA:GGAL:ARS:ACCION", book::Metric::Price, false, "ARS", false},
    {"peso price in dollars", "BCBA:GGAL:ARS:ACCION", book::Metric::Price, true, "USD", true},
    {"peso volume, dollars asked", "BCBA:GGAL:ARS:ACCION", book::Metric::Volume, true, "ARS", false},
    {"peso change, dollars asked", "BCBA:GGAL:ARS:ACCION", book::Metric::Change, true, "ARS", false},
    {"dollar price", "NYSE:SPY:USD:ETF", book::Metric::Price, false, "USD", false},
    {"dollar price, dollars asked", "NYSE:SPY:USD:ETF", book::Metric::Price, true, "USD", false},
    {"crypto price in pesos", "BTC", book::Metric::Price, false, "ARS", false},
    {"crypto price in dollars", "BTC", book::Metric::Price, true, "USD", true},
    {"crypto volume, dollars asked", "BTC", book::Metric::Volume, true, "ARS", false},
    {"waiting favourites key", "NYSE:SPY::", book::Metric::Price, false, "", false},
    {"waiting favourites key, dollars asked", "NYSE:SPY::", book::Metric::Price, true, "", false},
    {"the selection, in dollars", std::nullopt, book::Metric::Price, true, "USD", true},
    {"the selection's volume", std::nullopt, book::Metric::Volume, true, "ARS", false},
};

TEST_F(AlertCreation, TheTargetIsInDollarsOnlyForAPesoPrice) {
    auto& p = start();
    // Only the cases without a form key use this selection, a peso instrument, so they expect the
    // same as the GGAL cases.
    p.book.selected = "BCBA:GGAL:ARS:ACCION";
    // One Pet serves all the cases; each sets the three fields that matter, so nothing carries
    // over from the one before.
    for (const auto& c : currency_cases) {
        SCOPED_TRACE(c.name);
        p.workspace.form_key = c.form_key;
        p.workspace.alert_metric = c.metric;
        p.workspace.alert_usd = c.dollars;
        EXPECT_EQ(p.alert_currency(), c.expected);
        EXPECT_EQ(p.dollar_alert(), c.dollar_rule);
    }
}

} // namespace

namespace {

using namespace pet_watcher;

struct AlertForm : PetWatcherFixture {};

TEST_F(AlertForm, MetricMenuKeysStopAtTheEndsAndSkipReturnWithoutAPosition) {
    auto& p = start();
    p.workspace.form_key = "NYSE:SPY:USD:ETF";
    p.workspace.metric_menu = true;
    p.workspace.alert_metric = book::Metric::Price;
    EXPECT_TRUE(p.browse_alert_metric("up", *p.window));
    EXPECT_EQ(p.workspace.metric_highlight, std::uint8_t(book::Metric::Price)) << "no wrap-around";
    // Three steps down from Price reach Portfolio, the last entry offered while there is no
    // position; the fourth step below must stay there.
    for (int i = 0; i < 3; ++i) p.browse_alert_metric("down", *p.window);
    EXPECT_EQ(p.workspace.metric_highlight, std::uint8_t(book::Metric::Portfolio)) << "Return is not offered";
    EXPECT_TRUE(p.browse_alert_metric("down", *p.window));
    EXPECT_EQ(p.workspace.metric_highlight, std::uint8_t(book::Metric::Portfolio));
    // Enter turns the highlighted entry into the form's metric and closes the menu.
    EXPECT_TRUE(p.browse_alert_metric("enter", *p.window));
    EXPECT_EQ(p.workspace.alert_metric, book::Metric::Portfolio);
    EXPECT_FALSE(p.workspace.metric_menu);

    p.workspace.metric_menu = true;
    // False means that the key was not used up, so the caller can still act on it.
    EXPECT_FALSE(p.browse_alert_metric("tab", *p.window)) << "tab closes the menu and goes on";
    EXPECT_FALSE(p.workspace.metric_menu);
    // The menu is closed by now, so the key is not taken.
    EXPECT_FALSE(p.browse_alert_metric("x", *p.window));
}

} // namespace

namespace {

TEST_F(AlertForm, PickerNarrowsToAnExactTickerOnly) {
    auto& p = start();
    // SPY is listed in two markets, and SPYG only begins with the same letters, so a match by
    // prefix would let it in.
    p.book.keys = {"NYSE:SPY:USD:ETF", "BCBA:SPY:ARS:CEDEAR", "NYSE:SPYG:USD:ETF", "BTC"};
    p.workspace.picker = true;
    // Spaces around the entry and lower case must not prevent the match.
    p.workspace.input = " spy ";
    auto exact = p.alert_candidates();
    EXPECT_EQ(exact, (std::vector<std::string>{"NYSE:SPY:USD:ETF", "BCBA:SPY:ARS:CEDEAR"}));
    // The entry " spy " stays in place, so closing the picker is the only change between the two
    // calls.
    p.workspace.picker = false;
    auto all = p.alert_candidates();
    EXPECT_GE(all.size(), exact.size()) << "with the picker closed nothing is narrowed";
}

} // namespace
