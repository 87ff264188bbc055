// The alert form and its metric menu through Pet as the harness's root: what the form shows for
// the instrument, metric and typed target, what its controls and keys send, and the menu's
// rows, keys and fade.
#include "src/panel/alert_views.h"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include "src/alerts.h"
#include "tests/full_folder.h"
#include "tests/panel/panel_view.h"
#include "tests/quotes.h"

namespace {

using namespace std::chrono_literals;
using book::Metric;

// Meant for literals that parse: the result is dereferenced without a check.
decimal::Decimal amount(std::string_view text) { return *decimal::Decimal::parse(text); }

// A quote with the texts the watcher gives the rows: its price in pesos and the time.
watcher::Quote quote(std::string_view key, std::string_view price) {
    // The price text is built from the parsed price, so the price given must be a readable number.
    auto q = make_quote(key, {.price = price});
    q.price_text = watcher::pesos(*q.price);
    q.time_text = "14:05";
    return q;
}

// Drives the form in two ways: through actions, clicks and keys as a user would, or by writing the
// pet's state directly and calling redraw(), since the tree that find() and texts() read has to be
// drawn again after such a write.
struct AlertForm : PanelView {
    // Opens a new form from the alerts page for the key, with that quote list.
    void open_form(std::string key, std::vector<watcher::Quote> quotes = {}) {
        // The pet is started once and kept, so a test can open several forms in a row, each with
        // its own key and quotes. The quotes and the selected key are set before the actions,
        // because the new form takes its instrument from the selection.
        if (!pet) start();
        pet->quotes = std::move(quotes);
        pet->book.selected = key;
        act(Action::OpenAlerts{});
        act(Action::NewAlert{});
        // A failed assertion here leaves just this helper; the calling test goes on.
        ASSERT_EQ(pet->page, PanelPage::AlertForm);
    }
    // Gives the dollar rate, stamped with the test's clock. Tests that skip this call run without
    // a rate, and peso instruments then have no dollar value.
    void set_mep(std::string_view rate) {
        pet->prices.mep = prices::Mep{amount(rate), wall};
        redraw();
    }
    // Puts the text in the entry without going through the keys, for texts that come from
    // elsewhere or that a test wants there exactly as written. The selection flag is left as it
    // was.
    void set_input(std::string text) {
        pet->workspace.input = std::move(text);
        redraw();
    }
    // Replaces the target by typing it, key by key, as the user does.
    void retype(std::string_view text) {
        // With everything selected the first key replaces the old target and the following ones
        // add to it.
        pet->workspace.select_all = true;
        harness.type(text);
    }
    // A missing element gives a readable text instead of an empty optional, so a failed comparison
    // names the id that was not found.
    std::string text_of(std::string_view id) {
        const auto found = harness.find(id);
        return found ? found->text : fmt::format("<missing {}>", id);
    }
    std::string hint() { return joined("hint"); }
    // The side of the direction choice drawn as chosen.
    std::string chosen_direction() {
        // The names of all sides in the accent colour are joined, so a form that marks both gives
        // "Sube aBaja a" and one that marks neither gives an empty string. Either fails a
        // comparison with a single side.
        const auto accent = colour(pet->palette.accent);
        std::string chosen;
        for (const char* side : {"Sube a", "Baja a"})
            if (harness.find(side)->text_style.color == accent) chosen += side;
        return chosen;
    }
    // Counts up from 0 to the first id that is not found, which relies on the rows being numbered
    // without gaps.
    std::size_t menu_rows() {
        std::size_t count = 0;
        while (harness.find(fmt::format("alert-metric-{}", count))) ++count;
        return count;
    }
};

TEST_F(AlertForm, ValueTextAndCaptionFollowTheInstrumentAndMetric) {
    struct Case {
        std::string name, key;
        std::optional<std::string> price; // the broker's last price, none for no quote
        // Whether the target is switched to dollars, which matters for an instrument quoted in
        // pesos.
        bool usd;
        Metric metric;
        std::string caption, value;
    };
    // At a rate of 1200 the 1500 pesos of GGAL are 1500 / 1200 = 1,25 dollars, shown with "≈" and
    // captioned as an estimate. The tiny price keeps four decimals where rounding to two would
    // show 0,00.
    const Case cases[] = {
        {"half a peso", "BCBA:ALUA:ARS:ACCION", "0.5", false, Metric::Price, "Precio actual", "0,50 ARS"},
        {"tiny price keeps its places", "BCBA:ALUA:ARS:ACCION", "0.0001", false, Metric::Price, "Precio actual",
         "0,0001 ARS"},
        {"thousands", "BCBA:ALUA:ARS:ACCION", "1234.5", false, Metric::Price, "Precio actual", "1.234,50 ARS"},
        {"dollar instrument", "NYSE:SPY:USD:ETF", "705", false, Metric::Price, "Precio actual", "705,00 USD"},
        {"pesos at the MEP", "BCBA:GGAL:ARS:ACCION", "1500", true, Metric::Price, "Estimado al MEP", "≈ 1,25 USD MEP"},
        {"no quote", "NYSE:KO:USD:ACCION", std::nullopt, false, Metric::Price, "Precio actual", "Sin datos"},
        {"daily change", "NYSE:SPY:USD:ETF", "705", false, Metric::Change, "Valor actual", "1,25 %"},
        {"volume", "NYSE:SPY:USD:ETF", "705", false, Metric::Volume, "Valor actual", "1.234,00 unid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<watcher::Quote> quotes;
        // Change and volume are set on every quote made here, so the metric alone decides which of
        // the three numbers is shown. A case without a price leaves the list empty.
        if (c.price) {
            quotes.push_back(quote(c.key, *c.price));
            quotes.back().change = amount("1.25");
            quotes.back().volume = amount("1234");
        }
        open_form(c.key, std::move(quotes));
        set_mep("1200");
        // Price is the metric a new form starts with, so an action is sent for the others only.
        if (c.metric != Metric::Price) act(Action::SetAlertMetric{c.metric});
        if (c.usd) act(Action::SetAlertCurrency{true});
        const auto shown = texts("valor");
        // Stops before the two indexed reads below if the caption or the value is missing.
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown[0], c.caption);
        EXPECT_EQ(shown[1], c.value);
    }
}

TEST_F(AlertForm, PublicPesoPriceOfACryptoAssetIsNamedAfterItsSource) {
    // No broker quote is given, so the value can come just from the public price added to the
    // price list below.
    open_form("BTC");
    prices::MarketQuote public_price;
    public_price.symbol = "BTC";
    public_price.currency = "ARS";
    public_price.last_price = amount("95000000");
    public_price.updated_at = wall;
    pet->prices.quotes.push_back(public_price);
    redraw();
    EXPECT_EQ(texts("valor"), (std::vector<std::string>{"Precio CoinGecko", "95.000.000,00 ARS"}));
    EXPECT_EQ(text_inside("instrument-market"), "Cripto");
    EXPECT_TRUE(harness.find("ARS") && harness.find("USD")) << "a crypto asset offers both currencies";
}

TEST_F(AlertForm, EquivalentsAppearWhereTheMepApplies) {
    open_form("BCBA:GGAL:ARS:ACCION", {quote("BCBA:GGAL:ARS:ACCION", "1500")});
    set_mep("1200");
    // 1500 pesos at 1200 per dollar make 1,25; the typed 2400 below makes 2,00 by the same rate.
    EXPECT_EQ(texts("valor").back(), "≈ USD 1,25 · MEP") << "the current value in dollars";
    EXPECT_EQ(texts("target-notes").front(), "Escribí un precio o usá un atajo") << "no target, no equivalent";
    retype("2400");
    EXPECT_EQ(texts("target-notes").front(), "≈ USD 2,00 · MEP");
}

TEST_F(AlertForm, ControlsCarryTheirIdsAndLabels) {
    open_form("NYSE:SPY:USD:ETF", {quote("NYSE:SPY:USD:ETF", "700")});
    // Pairs of element id and accessible label. The ids are what the other tests click, and the
    // labels say more than the visible text, such as the instrument or metric now chosen.
    const std::pair<std::string, std::string> controls[] = {
        {"instrumento", "Elegir instrumento, SPY · NYSE"},
        {"métrica", "Elegir métrica, Precio"},
        {"Sube a", "Avisarme si sube al objetivo"},
        {"Baja a", "Avisarme si baja al objetivo"},
        {"−5 %", "Fijar el objetivo en el precio actual −5 %"},
        {"+5 %", "Fijar el objetivo en el precio actual +5 %"},
        {"Cancelar", "Cancelar"},
        {"Crear alerta", "Crear alerta"},
    };
    for (const auto& [id, label] : controls) {
        SCOPED_TRACE(id);
        const auto found = harness.find(id);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->label, label);
    }
    // The minus sign U+2212 takes three bytes in UTF-8, so the first three bytes of the id are
    // compared. An id written with a plain hyphen would be another id, as the next check shows.
    EXPECT_EQ(std::string("−5 %").substr(0, 3), "\u2212") << "a minus sign, not a hyphen";
    EXPECT_FALSE(harness.find("-5 %"));
    EXPECT_FALSE(harness.find("ARS")) << "a dollar instrument has no currency choice";
    EXPECT_EQ(joined("target-header"), "Precio objetivo en | USD");

    // An ARS instrument offers the currencies, the chosen one drawn as such.
    open_form("BCBA:GGAL:ARS:ACCION", {quote("BCBA:GGAL:ARS:ACCION", "1500")});
    EXPECT_EQ(harness.find("ARS")->label, "Objetivo en pesos, ARS");
    EXPECT_EQ(harness.find("USD")->label, "Objetivo en dólares, USD");
    EXPECT_EQ(harness.find("ARS")->text_style.color, colour(pet->palette.accent));
    EXPECT_EQ(harness.find("USD")->text_style.color, colour(pet->palette.muted));
    // No rate has been set in this test, so switching to dollars leaves the form without a current
    // value, and the shortcuts, which are worked out from that value, go away with it.
    click("USD");
    EXPECT_TRUE(pet->workspace.alert_usd);
    EXPECT_EQ(text_inside("valor/current-value"), "Sin datos") << "no MEP rate yet";
    EXPECT_FALSE(harness.find("+5 %")) << "no shortcuts without a current value";
}

TEST_F(AlertForm, DistanceHintAgainstTheCurrentValue) {
    struct Case {
        std::string current, typed;
        std::string hint; // empty: none
    };
    // The percentage is (typed − current) / current: from 200 to 150 it is −50 / 200 = −25,00 %,
    // and from 3 to 1 it is −66,67 %. 99,996 against 100 is −0,004 %, which rounds to zero and so
    // counts as being at the price. A current value of 0 has no percentage, and a lone "-" is not
    // yet a number.
    const Case cases[] = {
        {"100", "105", "+5,00 % sobre el precio actual"},
        {"200", "150", "−25,00 % bajo el precio actual"},
        {"3", "1", "−66,67 % bajo el precio actual"},
        {"700", "700", "En el precio actual"},
        {"100", "99,996", "En el precio actual"},
        {"1500", "1.500,50", "+0,03 % sobre el precio actual"},
        {"0", "5", ""},
        {"100", "-", ""},
    };
    open_form("NYSE:SPY:USD:ETF", {quote("NYSE:SPY:USD:ETF", "100")});
    EXPECT_EQ(hint(), "Escribí un precio o usá un atajo");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current + " to " + c.typed);
        // The new current value is put in before the typing, whose redraws then compare the target
        // with it.
        pet->quotes = {quote("NYSE:SPY:USD:ETF", c.current)};
        retype(c.typed);
        EXPECT_EQ(pet->workspace.input, c.typed);
        EXPECT_EQ(hint(), c.hint);
    }
    // Without a current value there is neither a hint nor a shortcut.
    pet->quotes.clear();
    // Even an empty entry shows no prompt here, because the prompt offers shortcuts that need a
    // current value.
    set_input("");
    EXPECT_EQ(hint(), "");
}

TEST_F(AlertForm, DirectionFollowsTheTypedTargetUntilOneIsChosen) {
    open_form("NYSE:SPY:USD:ETF", {quote("NYSE:SPY:USD:ETF", "1500")});
    // With nothing typed the form starts on the rising side.
    EXPECT_EQ(chosen_direction(), "Sube a");
    // 1400 lies below the current 1500, so the direction turns by itself; 1.500,50 lies above and
    // turns it back.
    harness.type("1400");
    EXPECT_EQ(chosen_direction(), "Baja a");
    retype("1.500,50");
    EXPECT_EQ(chosen_direction(), "Sube a");
    retype("1500");
    EXPECT_EQ(chosen_direction(), "Sube a") << "the current value itself rises to it";
    // An explicit choice ends the automatic one: 1700 is above 1500 and would otherwise select
    // "Sube a".
    click("Baja a");
    retype("1700");
    EXPECT_EQ(chosen_direction(), "Baja a") << "a chosen direction stays";
    EXPECT_FALSE(pet->workspace.alert_above);
}

TEST_F(AlertForm, StepShortcutWritesTheMovedPriceSelected) {
    open_form("NYSE:SPY:USD:ETF", {quote("NYSE:SPY:USD:ETF", "700")});
    // 700 × 0,95 = 665,00, and further down 700 × 1,05 = 735,00. The direction follows the written
    // target just as it does a typed one.
    click("−5 %");
    EXPECT_EQ(pet->workspace.input, "665,00");
    EXPECT_TRUE(pet->workspace.select_all);
    EXPECT_EQ(chosen_direction(), "Baja a");
    EXPECT_EQ(hint(), "−5,00 % bajo el precio actual");
    harness.type("6");
    EXPECT_EQ(pet->workspace.input, "6") << "the next key replaces the whole target";
    // The step is taken from the current price and not from the entry, which holds "6" at this
    // point.
    click("+5 %");
    EXPECT_EQ(pet->workspace.input, "735,00");
    EXPECT_EQ(chosen_direction(), "Sube a");
}

TEST_F(AlertForm, SavingFromTheFormWritesTheRule) {
    open_form("NYSE:SPY:USD:ETF", {quote("NYSE:SPY:USD:ETF", "700")});
    // The missing pointer cursor is used as the sign that the button is disabled.
    EXPECT_FALSE(harness.find("Crear alerta")->style.cursor) << "disabled while the entry is empty";
    // The metric comes before the target, because choosing another metric empties the entry.
    act(Action::SetAlertMetric{Metric::Change});
    // A spoken request writes the sign as U+2212.
    set_input("−5,00");
    harness.key("enter");
    // Whether the form closes depends on how the write ends, so the page and the list are checked
    // after it has settled.
    settle_saves();
    ASSERT_EQ(pet->page, PanelPage::Alerts);
    ASSERT_EQ(pet->book.alerts.size(), 1u);
    const auto& rule = pet->book.alerts.front();
    EXPECT_EQ(rule.metric, Metric::Change);
    EXPECT_EQ(rule.target, amount("-5"));
    EXPECT_EQ(rule.key, "NYSE:SPY:USD:ETF");
    // Read back from disk to see that the metric is stored by name and not as a number.
    std::ifstream file(*book::Book::path());
    std::stringstream saved;
    saved << file.rdbuf();
    EXPECT_NE(saved.str().find("\"Change\""), std::string::npos) << saved.str();
}

// "Crear alerta" on a full disk: the form stays, showing the typed target and the notice, and
// neither the alerts page nor the file gets the rule.
TEST_F(AlertForm, ARuleTheDiskCannotTakeStaysInTheForm) {
    FullFolder full(home / "config");
    // Mounting a tmpfs depends on what the machine allows; where it can't be done the test is
    // skipped rather than failed.
    if (!full.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    full.fill();
    open_form("NYSE:SPY:USD:ETF", {quote("NYSE:SPY:USD:ETF", "700")});
    retype("750");
    click("Crear alerta");
    settle_saves();
    EXPECT_EQ(pet->page, PanelPage::AlertForm);
    EXPECT_TRUE(harness.find_text("No pude guardar la alerta. Volvé a intentar."));
    EXPECT_EQ(pet->workspace.input, "750") << "the entry keeps the target";
    EXPECT_TRUE(pet->book.alerts.empty());
    // A failed save must not leave a file behind, not even an empty or partial one.
    EXPECT_FALSE(std::filesystem::exists(*book::Book::path()));

    // The second click retries with what the form kept: nothing is typed again, so the rule saved
    // is the 750 entered before the disk was full.
    full.make_room();
    click("Crear alerta");
    settle_saves();
    EXPECT_EQ(pet->page, PanelPage::Alerts);
    // Loading afresh from disk shows that the file and the list in memory hold the same rule.
    EXPECT_EQ(book::Book::load().alerts, pet->book.alerts);
    ASSERT_EQ(pet->book.alerts.size(), 1u);
}

TEST_F(AlertForm, UnreadableTargetGivesNoHintAndSavesNothing) {
    // One text has two decimal commas and the other, 29 nines, is too long a number to be read.
    for (const std::string& bad : {std::string("1,2,3"), std::string(29, '9')}) {
        SCOPED_TRACE(bad);
        open_form("NYSE:SPY:USD:ETF", {quote("NYSE:SPY:USD:ETF", "700")});
        set_input(bad);
        EXPECT_EQ(hint(), "");
        // The click is answered with a message, and the entry stays as it was so that the user can
        // correct it.
        click("Crear alerta");
        EXPECT_EQ(pet->page, PanelPage::AlertForm);
        EXPECT_EQ(pet->workspace.message, "Ingresá un objetivo válido, por ejemplo 1.500,50.");
        EXPECT_EQ(pet->workspace.input, bad);
        EXPECT_TRUE(pet->book.alerts.empty());
    }
}

TEST_F(AlertForm, TabWalksTheFormsControlsInOrder) {
    open_form("BCBA:GGAL:ARS:ACCION", {quote("BCBA:GGAL:ARS:ACCION", "1500")});
    // Starts the walk on the first control, which is why "instrumento" is not in the list of
    // expected stops. Focus keys for these elements are "path:" followed by the element's path.
    harness.window().core().focus("path:" + harness.find("instrumento")->path, true);
    harness.frame();
    const char* order[] = {"métrica", "Sube a", "Baja a", "ARS", "USD"};
    for (const char* id : order) {
        harness.key("tab");
        EXPECT_EQ(harness.window().focused_key(), "path:" + harness.find(id)->path) << id;
    }
    // After the loop the focus is on "USD", so one step back must land on "ARS".
    harness.key("tab", {.shift = true});
    EXPECT_EQ(harness.window().focused_key(), "path:" + harness.find("ARS")->path);
}

TEST_F(AlertForm, PortfolioRuleHasNoInstrument) {
    open_form("NYSE:SPY:USD:ETF", {quote("NYSE:SPY:USD:ETF", "700")});
    // The value comes from the workspace and not from a quote, so the SPY quote the form was
    // opened with plays no part in what is shown.
    pet->workspace.portfolio_return = amount("-1.5");
    act(Action::SetAlertMetric{Metric::Portfolio});
    EXPECT_FALSE(harness.find("instrumento"));
    EXPECT_EQ(texts("subject"),
              (std::vector<std::string>{"Cartera argentina", "Variación diaria estimada", "Valor actual", "−1,50 %"}));
    EXPECT_EQ(joined("target-header"), "Valor objetivo");
    EXPECT_EQ(hint(), "") << "hints are for prices";
    // Written with a plain hyphen, which is accepted as a sign just like the U+2212 of the spoken
    // request.
    set_input("-3");
    harness.key("enter");
    settle_saves();
    ASSERT_EQ(pet->book.alerts.size(), 1u);
    // The rule drops the instrument although the form was opened with SPY selected.
    EXPECT_EQ(pet->book.alerts.front().key, "");
}

TEST_F(AlertForm, InstrumentButtonOpensThePickerAndKeepsTheTarget) {
    open_form("NYSE:SPY:USD:ETF", {quote("NYSE:SPY:USD:ETF", "700")});
    set_input("650");
    click("instrumento");
    EXPECT_EQ(pet->page, PanelPage::AlertPicker);
    // The count is one even though open_form() has changed pages too: those changes were sent as
    // actions, not by the pointer.
    EXPECT_EQ(pet->workspace.page_flips, 1u) << "a pointer page change fades";
    // Cancelling in the picker goes back one page, to the form, and doesn't discard the form's
    // entry.
    click("Cancelar");
    EXPECT_EQ(pet->page, PanelPage::AlertForm);
    EXPECT_EQ(pet->workspace.input, "650");
}

TEST_F(AlertForm, Pictures) {
    // Each state with the metric its trigger shows and whether the target lets the filled
    // "Crear alerta" button save.
    struct Shot {
        std::string state;
        std::string key;
        // Takes the fixture, so that each state can be reached through its helpers after the form
        // is open.
        std::function<void(AlertForm&)> set;
        std::string metric;
        bool saves;
    };
    // The first two states end with a readable target and can save. Choosing the portfolio metric
    // leaves the target empty, and the menu state never types one, so neither of those can.
    const Shot shots[] = {
        {"ars", "BCBA:GGAL:ARS:ACCION", [](AlertForm& t) { t.retype("1.650"); }, "Precio", true},
        {"usd", "NYSE:SPY:USD:ETF", [](AlertForm& t) { t.click("−5 %"); }, "Precio", true},
        {"portfolio", "NYSE:SPY:USD:ETF",
         [](AlertForm& t) {
             t.pet->workspace.portfolio_return = amount("1.25");
             t.act(Action::SetAlertMetric{Metric::Portfolio});
         },
         "Cartera AR", false},
        {"menu", "BCBA:GGAL:ARS:ACCION", [](AlertForm& t) { t.act(Action::ToggleMetricMenu{}); }, "Precio", false},
    };
    for (const auto& s : shots) {
        SCOPED_TRACE(s.state);
        open_form(s.key, {quote(s.key, s.key.starts_with("BCBA") ? "1500" : "700")});
        set_mep("1200");
        s.set(*this);
        // Parks the pointer at the window's left edge, away from the controls, and lets the fades
        // finish, so the pictures don't depend on where the last click was.
        harness.mouse_move({1, 480});
        harness.advance(200ms);
        for (const auto theme : {tray::Theme::Light, tray::Theme::Dark}) {
            // Both themes are drawn from the same form state; the redraw applies the new palette
            // before the checks and the picture.
            pet->tray_state.theme = theme;
            redraw();
            EXPECT_EQ(text_inside("métrica"), s.metric);
            EXPECT_EQ(harness.find("alert-metric-menu").has_value(), s.state == "menu");
            if (s.saves) expect_painted("Crear alerta");
            shot(fmt::format("alert-form-{}-{}", s.state, theme == tray::Theme::Light ? "light" : "dark"));
        }
    }
}

// The metric menu.

TEST_F(AlertForm, MenuOffersReturnOnlyWithAPositionReturn) {
    // This quote starts without a return, as for an instrument that is not held; the return is
    // added further down while the menu is open.
    auto held = quote("NYSE:SPY:USD:ETF", "700");
    open_form("NYSE:SPY:USD:ETF", {held});
    click("métrica");
    ASSERT_TRUE(pet->workspace.metric_menu);
    ASSERT_EQ(menu_rows(), 4u);
    const std::string four[] = {"Precio", "Variación", "Volumen", "Cartera argentina"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(harness.find(fmt::format("alert-metric-{}", i))->label, four[i]);
    const auto chosen = harness.find("alert-metric-0");
    EXPECT_TRUE(chosen->selected);
    EXPECT_EQ(chosen->text_style.color, colour(pet->palette.accent));
    EXPECT_EQ(chosen->text_style.weight, 600);
    EXPECT_FALSE(harness.find("alert-metric-1")->selected);
    EXPECT_EQ(harness.find("métrica")->style.background, colour(pet->palette.accent).with_alpha(0.08f));

    held.return_percent = amount("12.5");
    pet->quotes = {held};
    redraw();
    // The open menu gains its row on the next frame. It goes in at position 3, ahead of the
    // portfolio, so row numbers are positions in the list and not fixed to a metric.
    ASSERT_EQ(menu_rows(), 5u);
    EXPECT_EQ(harness.find("alert-metric-3")->label, "Rendimiento");
}

TEST_F(AlertForm, MenuKeysStopAtTheEndsAndChoose) {
    open_form("NYSE:SPY:USD:ETF", {quote("NYSE:SPY:USD:ETF", "700")});
    act(Action::ToggleMetricMenu{});
    struct Step {
        std::string key;
        std::uint8_t highlight;
    };
    // The highlight holds the metric's own number, not the position of its row, so the expected
    // values are cast from the enum.
    const auto at = [](Metric m) { return static_cast<std::uint8_t>(m); };
    // The first key moves from the chosen metric, Price, and "up" has nowhere to go. Three times
    // "down" reaches Portfolio, passing over the return, which this quote doesn't offer; a fourth
    // stays there and doesn't wrap round to the top.
    const Step steps[] = {
        {"up", at(Metric::Price)},       {"down", at(Metric::Change)},    {"down", at(Metric::Volume)},
        {"down", at(Metric::Portfolio)}, {"down", at(Metric::Portfolio)}, {"up", at(Metric::Volume)},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key);
        harness.key(s.key);
        EXPECT_EQ(pet->workspace.metric_highlight, s.highlight);
    }
    const auto accent = colour(pet->palette.accent);
    // Takes the pointer off the rows so that the tint seen comes from the keys.
    harness.mouse_move({1, 480});
    EXPECT_EQ(harness.find("alert-metric-2")->style.background, accent.with_alpha(0.12f));
    EXPECT_NE(harness.find("alert-metric-0")->style.background, accent.with_alpha(0.12f))
        << "the chosen row is tinted only while highlighted";
    // With a target that can be saved in the entry, an Enter that reached the form would save and
    // leave the page, so staying on it proves that the menu took the key.
    pet->workspace.input = "700";
    harness.key("enter");
    EXPECT_FALSE(pet->workspace.metric_menu);
    EXPECT_EQ(pet->workspace.alert_metric, Metric::Volume);
    EXPECT_EQ(pet->workspace.input, "") << "a new metric starts from an empty target";
    EXPECT_EQ(pet->page, PanelPage::AlertForm) << "Enter chose; it did not save";
    EXPECT_EQ(text_inside("métrica"), "Volumen");
}

// Opened by a click the focus is back on the panel; opened from the focused trigger it stays
// there, and the trigger's own keyboard click must not take the key that chooses.
TEST_F(AlertForm, ReturnAndSpaceChooseOnScreenHoweverTheMenuOpened) {
    struct Case {
        std::string_view name, key;
        // True to open with the arrow key from the focused trigger, false to open with a click.
        bool from_trigger;
    };
    constexpr Case cases[] = {
        {"click, Return", "enter", false},
        {"click, Space", "space", false},
        {"focused trigger, Return", "enter", true},
        {"focused trigger, Space", "space", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_form("NYSE:SPY:USD:ETF", {quote("NYSE:SPY:USD:ETF", "700")});
        if (c.from_trigger) {
            harness.window().core().focus("path:" + harness.find("métrica")->path, true);
            harness.key("down");
        } else {
            click("métrica");
        }
        ASSERT_TRUE(harness.find("alert-metric-menu"));
        // Past the opening's animation: a frame then shows a new tree only when asked for one.
        harness.advance(300ms);
        // Moves the highlight from "Precio" to "Variación", so the key that follows has a change
        // to make that can be seen on the trigger.
        harness.key("down");
        // Space also carries the text it would type, as a real key press does; Return is sent
        // without text.
        harness.key(std::string(c.key), {}, c.key == "space" ? std::optional<std::string>(" ") : std::nullopt);
        EXPECT_FALSE(harness.find("alert-metric-menu")) << "the menu is gone from the window";
        EXPECT_EQ(text_inside("métrica"), "Variación") << "the trigger shows the highlighted metric";
        EXPECT_EQ(pet->workspace.message, "") << "the key chose; it did not save";
        EXPECT_EQ(pet->page, PanelPage::AlertForm);
        // Leaves the form, so that the next case starts from a new one with the metric back on its
        // default.
        act(Action::Back{});
    }
}

TEST_F(AlertForm, TabAndEscapeCloseTheMenu) {
    open_form("NYSE:SPY:USD:ETF", {quote("NYSE:SPY:USD:ETF", "700")});
    act(Action::ToggleMetricMenu{});
    // Tab does two things at once: it closes the menu and still moves the focus on from the
    // panel's root.
    harness.key("tab");
    EXPECT_FALSE(pet->workspace.metric_menu);
    EXPECT_FALSE(harness.find("alert-metric-menu"));
    EXPECT_NE(harness.window().focused_key(), pet->focus.key()) << "the focus moved on";
    act(Action::ToggleMetricMenu{});
    harness.key("escape");
    EXPECT_FALSE(pet->workspace.metric_menu);
    EXPECT_EQ(pet->page, PanelPage::AlertForm) << "Escape closed only the menu";
    // With the menu gone the same key now leaves the form, so Escape goes back one layer at a
    // time.
    harness.key("escape");
    EXPECT_EQ(pet->page, PanelPage::Alerts);
}

TEST_F(AlertForm, ArrowOnTheFocusedTriggerOpensTheMenu) {
    open_form("NYSE:SPY:USD:ETF", {quote("NYSE:SPY:USD:ETF", "700")});
    const auto trigger = harness.find("métrica");
    // Focuses the trigger without pressing it, so the arrow alone has to open the menu.
    harness.window().core().focus("path:" + trigger->path, true);
    harness.key("down");
    EXPECT_TRUE(pet->workspace.metric_menu);
    // Nothing is highlighted until a second key comes; the first doesn't also step to a row.
    EXPECT_EQ(pet->workspace.metric_highlight, interactions::unset) << "the key only opened it";
    EXPECT_EQ(harness.find("alert-metric-menu")->style.opacity, 1.f) << "no fade from the keyboard";
}

TEST_F(AlertForm, OnlyAPointerOpeningFadesInUnlessMotionIsReduced) {
    open_form("NYSE:SPY:USD:ETF", {quote("NYSE:SPY:USD:ETF", "700")});
    // Measured while the menu is closed, as the reference for the menu's position: it comes to
    // rest 32 below the top of the trigger.
    const float trigger_top = harness.find("métrica")->frame.origin.y;
    click("métrica");
    // 30 ms falls inside the fade and the further 200 ms go past its end, so one opening is seen
    // both half done and settled.
    harness.advance(30ms);
    auto menu = harness.find("alert-metric-menu");
    ASSERT_TRUE(menu);
    EXPECT_GT(menu->style.opacity, 0.f);
    EXPECT_LT(menu->style.opacity, 1.f);
    EXPECT_LT(menu->frame.origin.y, trigger_top + 32) << "still sliding down";
    harness.advance(200ms);
    menu = harness.find("alert-metric-menu");
    EXPECT_EQ(menu->style.opacity, 1.f);
    EXPECT_FLOAT_EQ(menu->frame.origin.y, trigger_top + 32);

    // Closes the menu first, since the trigger toggles it and would otherwise close it here
    // instead of opening it.
    act(Action::ToggleMetricMenu{});
    activate("métrica"); // Tab's focus, then Enter
    ASSERT_TRUE(pet->workspace.metric_menu);
    EXPECT_FALSE(pet->workspace.metric_menu_by_pointer);
    EXPECT_EQ(harness.find("alert-metric-menu")->style.opacity, 1.f);

    act(Action::ToggleMetricMenu{});
    // Reduced motion is set on the harness's app and in the tray state alike before the click,
    // which would fade the menu in without it.
    harness.app().set_reduce_motion(true);
    pet->tray_state.reduce_motion = true;
    click("métrica");
    EXPECT_EQ(harness.find("alert-metric-menu")->style.opacity, 1.f);
}

TEST_F(AlertForm, MenuTakesItsOwnClicksAndTheFormsCloseIt) {
    open_form("NYSE:SPY:USD:ETF", {quote("NYSE:SPY:USD:ETF", "700")});
    act(Action::ToggleMetricMenu{});
    const auto menu = harness.find("alert-metric-menu");
    ASSERT_TRUE(menu);
    // The menu's top padding, above its first row.
    press_release({menu->frame.origin.x + 20, menu->frame.origin.y + 2});
    EXPECT_TRUE(pet->workspace.metric_menu) << "a press on the menu's padding keeps it open";

    // Over "Baja a", which the dismiss layer covers: the menu closes and nothing else happens.
    const auto lower = harness.find("Baja a");
    // The element is still found in the tree although it is covered, so its centre tells where to
    // press. The press reaches the layer on top, and the direction stays on the rising side.
    press_release(lower->centre());
    EXPECT_FALSE(pet->workspace.metric_menu);
    EXPECT_TRUE(pet->workspace.alert_above);
    EXPECT_FALSE(harness.find("metric-dismiss"));

    click("métrica");
    // Row 1 is the change metric. Unlike a press on the padding, choosing a row closes the menu
    // and gives the focus back to the panel, so that its keys work again.
    click("alert-metric-1");
    EXPECT_FALSE(pet->workspace.metric_menu);
    EXPECT_EQ(pet->workspace.alert_metric, Metric::Change);
    EXPECT_EQ(harness.window().focused_key(), pet->focus.key()) << "focus back on the root view";
    EXPECT_EQ(joined("target-header"), "Valor objetivo");
}

TEST_F(AlertForm, GlyphsFadeWithTheMenu) {
    open_form("NYSE:SPY:USD:ETF", {quote("NYSE:SPY:USD:ETF", "700")});
    click("métrica");
    harness.advance(200ms);
    // The check of the chosen row, at full opacity once the fade is over: some pixel of it is
    // inked in the accent colour.
    auto check_ink = [&] {
        const auto row = harness.find("alert-metric-0");
        // The check is looked for in a box 10 wide that ends 8 before the row's right edge, so
        // this is the box's left side: with the row ending at 300 it runs from 282 to 292.
        const float right = row->frame.right() - 8 - 10;
        // Keeps the lowest green value found, starting from the brightest possible. Half-point
        // steps over the box keep the thin strokes of the glyph from being missed.
        float darkest = 1;
        for (float x = right; x < right + 10; x += 0.5f)
            for (float y = row->centre().y - 5; y < row->centre().y + 5; y += 0.5f)
                darkest = std::min(darkest, harness.pixel({x, y}).g);
        return darkest;
    };
    const float settled = check_ink();
    // Closes and opens again by click, because an opening by the pointer is what starts the fade
    // anew; 20 ms later it is still in its early part.
    act(Action::ToggleMetricMenu{});
    click("métrica");
    harness.advance(20ms);
    const float fading = check_ink();
    // The lower value is the darker ink. The margin of 0.1 asks for a clear difference, so a check
    // drawn at full strength from the first frame would fail.
    EXPECT_LT(settled, fading - 0.1f) << "the check is paler while the menu fades in";
}

} // namespace
