// The alerts page, its rows and switch, the example requests, and the quiet controls and
// glyphs they are built from, through Pet as the harness's root.
#include "src/panel/alert_views.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include "tests/panel/panel_view.h"
#include "tests/quotes.h"

namespace {

using namespace std::chrono_literals;

// The parse result is dereferenced unchecked, so the target must be text that Decimal::parse
// accepts. Fields not named here keep the defaults of book::Rule.
book::Rule price_rule(std::string key, std::string target, bool above = true) {
    return {.key = std::move(key), .target = *decimal::Decimal::parse(target), .above = above};
}

// Puts rules straight into the book instead of creating them through the form, so a test can start
// from states such as a reached rule without first delivering a price for it.
struct AlertsPage : PanelView {
    // The rules are in place before the page opens, so its first drawing already shows them. Their
    // order gives the indexes: rule 0 is drawn as "alert-row-0" with the remove control "alert-0".
    void open_alerts(std::vector<book::Rule> rules) {
        start();
        pet->book.alerts = std::move(rules);
        act(Action::OpenAlerts{});
    }
};

TEST_F(AlertsPage, EmptyBookShowsOnlyTheEmptyStateBetweenHeaderAndSwitch) {
    open_alerts({});
    EXPECT_TRUE(harness.find("alerts-empty"));
    EXPECT_FALSE(harness.find("alert-row-0"));
    // The joined texts follow the drawing order, so this one comparison covers the wording and the
    // sequence of title, hint and example.
    EXPECT_EQ(joined("alerts"), "Avisos de precio | Elegí un activo y el precio al que querés recibir el aviso. | "
                                "«Avisame si SPY baja a 690 dólares»");
    // These controls do not depend on a rule being there, so they must be found with the book
    // empty too.
    for (const char* control : {"Probar", "Escribir", "Crear alerta", "dividendos"})
        EXPECT_TRUE(harness.find(control)) << control;
    shot("alerts-empty-light");
    // The theme is written directly into the state, so the redraw has to come before the picture
    // or it would still show the light colours.
    pet->tray_state.theme = tray::Theme::Dark;
    redraw();
    shot("alerts-empty-dark");
}

// Four rules cover the states a row can read here: reached but without a quote, reached with one,
// waiting, and a portfolio rule that has no instrument.
TEST_F(AlertsPage, RowsReadTheirStateTitleAndRemoveLabel) {
    book::Rule reached_without_quote = price_rule("NYSE:KO:USD:ACCION", "50");
    // The flag alone must not make the row read "Alcanzada": KO gets no quote below, and the
    // missing price wins with "Sin datos".
    reached_without_quote.reached = true;
    book::Rule reached = price_rule("NYSE:SPY:USD:ETF", "700");
    reached.reached = true;
    // A portfolio rule carries an empty key, so its title cannot come from an instrument. Its row
    // is checked apart from the table below.
    book::Rule portfolio{
        .key = "", .target = *decimal::Decimal::parse("-3"), .above = false, .metric = book::Metric::Portfolio};
    open_alerts({reached_without_quote, reached, price_rule("BTC", "90000"), portfolio});
    // SPY at 705 is past its 700 target. BTC at 80000 is still under 90000 and stays active. KO is
    // left out on purpose.
    pet->quotes = {make_quote("NYSE:SPY:USD:ETF", {.price = "705"}),
                   make_quote("BTC", {.price = "80000", .crypto_currency = "USD"})};
    redraw();

    struct Case {
        std::size_t index;
        std::string title, state;
        std::uint32_t colour;
    };
    // The cases copy the light palette's numbers when they are built, so they must be compared
    // before the switch to the dark theme further down.
    const auto& p = pet->palette;
    const Case cases[] = {
        {0, "KO · NYSE", "Sin datos", p.muted},
        {1, "SPY · NYSE", "Alcanzada", p.rise},
        {2, "BTC", "Activa", p.accent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const auto row = fmt::format("alert-row-{}", c.index);
        const auto texts_of_row = texts(row);
        // Stops the test before the indexing below if the row was drawn with fewer texts than
        // expected.
        ASSERT_GE(texts_of_row.size(), 3u);
        EXPECT_EQ(texts_of_row[0], c.title);
        EXPECT_EQ(texts_of_row[1], c.state);
        // The search is given only the text and not the row, so it relies on the three cases
        // having different states. Two cases in the same state could not be told apart here.
        auto state = harness.find_text(c.state);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->text_style.color, colour(c.colour));
    }
    EXPECT_EQ(texts("alert-row-3").front(), "Cartera argentina");
    // "alert-3" is the remove control and "alert-row-3" the row around it; the label has to name
    // the rule because the control is looked at by itself.
    auto remove = harness.find("alert-3");
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->label, "Quitar alerta de cartera · " + portfolio.description());
    // The label takes the short symbol from the key, SPY out of "NYSE:SPY:USD:ETF", and the rest
    // from the rule's own description.
    EXPECT_EQ(harness.find("alert-1")->label, "Quitar alerta de SPY · " + reached.description());
    shot("alerts-rules-light");
    pet->tray_state.theme = tray::Theme::Dark;
    redraw();
    shot("alerts-rules-dark");
}

TEST_F(AlertsPage, RemoveActsOnlyOnTheRuleItsRowShowed) {
    open_alerts({price_rule("BTC", "90000"), price_rule("ETH", "5000"), price_rule("USDC", "2")});
    // The list changes under the drawn rows before the click is handled (an earlier click, a
    // batch): the first row still shows BTC, which is no longer at its place.
    auto stale = harness.find("alert-0");
    ASSERT_TRUE(stale);
    // Press and release are sent separately so the book can change between them. After the erase
    // ETH is at place 0, while the pressed control was drawn for BTC; going by index alone would
    // remove ETH.
    harness.mouse_down(stale->centre());
    pet->book.alerts.erase(pet->book.alerts.begin());
    harness.mouse_up(stale->centre());
    ASSERT_EQ(pet->book.alerts.size(), 2u) << "nothing removed that the row did not show";
    EXPECT_EQ(pet->book.alerts[0].key, "ETH");
    EXPECT_EQ(texts("alert-row-0").front(), "ETH") << "the click redrew the list";
    // Once drawn again, the row at that place removes what it now shows.
    click("alert-0");
    // The list was ETH, USDC, so removing place 0 leaves USDC alone.
    ASSERT_EQ(pet->book.alerts.size(), 1u);
    EXPECT_EQ(pet->book.alerts[0].key, "USDC");
}

TEST_F(AlertsPage, BubbleSitsBetweenHeaderAndList) {
    // The rule waits for a price above 180000000, and the quote delivered below is 184182067.92,
    // so that one delivery takes it from waiting to reached.
    open_alerts({price_rule("BTC", "180000000")});
    // A round of crypto quotes reaches the rule, as the watcher delivers it.
    pet->receive_prices({make_quote("BTC", {.price = "184182067.92"})}, false);
    redraw();
    auto bubble = harness.find("alert-bubble");
    ASSERT_TRUE(bubble);
    // The bubble's text is compared with the rule's own message, read after the delivery, so a
    // change of wording in the rule does not break this test.
    EXPECT_EQ(joined("alert-bubble"), pet->book.alerts[0].message());
    EXPECT_TRUE(pet->book.alerts[0].reached);
    EXPECT_EQ(bubble->style.background, colour(pet->palette.rise).with_alpha(0.10f));
    // The vertical coordinate grows downwards, so a smaller origin means the bubble is above the
    // list.
    EXPECT_LT(bubble->frame.origin.y, harness.find("alerts")->frame.origin.y);
    shot("alerts-bubble-light");
}

TEST_F(AlertsPage, DividendSwitchTogglesWithItsStateText) {
    open_alerts({});
    EXPECT_EQ(harness.find("dividendos")->label, "Avisos de dividendos, activados");
    EXPECT_EQ(joined("dividendos"), "Activados");
    click("dividendos");
    // The click changes the book itself, and the label and state text are then read from the new
    // drawing, so both the stored value and what is shown are covered.
    EXPECT_FALSE(pet->book.dividends);
    auto control = harness.find("dividendos");
    EXPECT_EQ(control->label, "Avisos de dividendos, desactivados");
    EXPECT_EQ(harness.find_text("Desactivados")->text_style.color, colour(pet->palette.muted));
}

// The same control is used twice, first by key and then by pointer. The two uses toggle the
// setting off and on again, which proves that both worked while only the first leaves a ring.
TEST_F(AlertsPage, QuietControlsRingOnlyFromTheKeyboard) {
    open_alerts({price_rule("BTC", "90000")});
    const auto accent = colour(pet->palette.accent);
    activate("dividendos"); // focus from the keyboard, then Enter
    EXPECT_EQ(harness.find("dividendos")->style.border_color, accent);
    EXPECT_TRUE(pet->book.dividends == false);
    click("dividendos");
    EXPECT_TRUE(pet->book.dividends);
    // Without the ring the border keeps the accent colour at zero alpha instead of having none, so
    // the comparison is with a transparent accent.
    EXPECT_EQ(harness.find("dividendos")->style.border_color, accent.with_alpha(0));
}

TEST_F(AlertsPage, ExamplesFillTheEntryWhollySelected) {
    start();
    // Replaces the harness's view with the command form alone in a full-size box, so the examples
    // are drawn without going to the page that holds them.
    harness.view(
        [this](ui::Window& w) { return ui::box().width(ui::full).height(ui::full).child(pet->command_form(w)); });
    harness.frame();
    const std::string expected[] = {"Avisame si SPY llega a 700 dólares", "Si Apple baja un 5 %, avisame",
                                    "Avisame si mi cartera cae un 3 %"};
    const std::string metrics[] = {"Precio", "Variación", "Cartera AR"};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto id = fmt::format("command-example-{}", i);
        // Each example draws two texts in this order, the sentence and then the metric it would
        // watch.
        EXPECT_EQ(texts(id), (std::vector<std::string>{expected[i], metrics[i]}));
        EXPECT_EQ(harness.find(id)->label, "Completar el pedido con «" + expected[i] + "»");
    }
    // A message is planted first so that its disappearance after the click can be seen.
    pet->workspace.message = "Algo";
    click("command-example-1");
    EXPECT_EQ(pet->workspace.input, "Si Apple baja un 5 %, avisame");
    EXPECT_TRUE(pet->workspace.select_all);
    EXPECT_TRUE(pet->workspace.message.empty());
}

TEST_F(AlertsPage, GlyphsStrokeTheirShapeAndFadeWithTheirParent) {
    start();
    // Runs opaque and half transparent: a glyph that ignored the opacity of the box around it
    // would pass the first round and fail the second.
    for (float opacity : {1.f, 0.5f}) {
        SCOPED_TRACE(opacity);
        harness.view([opacity](ui::Window&) {
            return ui::box()
                .width(ui::full)
                .height(ui::full)
                .background(ui::rgb(0xFFFFFF))
                .child(ui::box().opacity(opacity).child(
                    panel::alert_views::glyph(panel::alert_views::chevron_down, ui::rgb(0x000000))
                        .width(10)
                        .height(10)));
        });
        harness.frame();
        // The chevron's middle point is inked, the middle of its open side is not.
        const ui::Color tip = harness.pixel({5, 6.5f});
        const ui::Color open_side = harness.pixel({5, 2});
        // Black ink over white leaves a channel of 1 - opacity: about 0 when opaque and 0.5 at
        // half. The tolerance of 0.2 leaves room for the softened edge of a thin stroke.
        EXPECT_NEAR(tip.r, 1 - opacity, 0.2);
        EXPECT_GT(open_side.r, 0.95);
    }
}

} // namespace

namespace {

// The picker, reached from the alert form with a target typed.
struct Picker : PanelView {
    // The order matters: the target is written once the form is open and before the picker is,
    // because opening the picker puts the input aside and leaves it empty for the search.
    void open_picker(std::string target = "700") {
        start();
        // The broker's instruments as a catalog batch brings them, more than a page of rows.
        pet->workspace.catalog = {"NYSE:SPY:USD:ETF", "NYSE:KO:USD:ACCION", "BCBA:GGAL::"};
        // Together with the three above this makes 45 instruments, enough to go past the 40 rows
        // the picker shows.
        for (int i = 0; i < 42; ++i) pet->workspace.catalog.push_back(fmt::format("NYSE:Q{}:USD:ACCION", i));
        act(Action::OpenAlerts{});
        act(Action::NewAlert{});
        pet->workspace.input = std::move(target);
        act(Action::PickAlertInstrument{});
    }
    // Writes the search text directly, without key events, so the redraw is what makes the rows
    // follow it.
    void search(std::string text) {
        pet->workspace.input = std::move(text);
        redraw();
    }
    // Counts row ids upwards from 0 and stops at the first one missing, so it gives the full
    // number only while the ids have no gaps.
    int rows() {
        int count = 0;
        while (harness.find(fmt::format("alert-instrument-{}", count))) ++count;
        return count;
    }
};

TEST_F(Picker, ShowsAtMostFortyRowsWithTheirDetails) {
    open_picker();
    EXPECT_EQ(pet->workspace.input, "") << "the target waits in the stash";
    search("");
    // Makes sure there is something to cut off; with 40 candidates or fewer the next check would
    // say nothing about the limit.
    ASSERT_GT(pet->alert_candidates().size(), 40u);
    EXPECT_EQ(rows(), 40);
    search("SPY");
    const auto candidates = pet->alert_candidates();
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.front(), "NYSE:SPY:USD:ETF");
    EXPECT_EQ(harness.find("alert-instrument-0")->label, "Elegir SPY, NYSE · USD · ETF");
    search("GGAL");
    // The key "BCBA:GGAL::" has an empty currency and type, and the label keeps the separators
    // around the empty parts.
    EXPECT_EQ(harness.find("alert-instrument-0")->label, "Elegir GGAL, BCBA ·  · ");
    search("BTC");
    // BTC is not in the catalog set up above, so the candidates also come from outside it, and a
    // crypto row reads "Cripto" in place of market, currency and type.
    EXPECT_EQ(harness.find("alert-instrument-0")->label, "Elegir BTC, Cripto");
    search("zzzz");
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(joined("alert-instruments"), "No encontré ese instrumento.");
    shot("picker-none-light");
    pet->tray_state.theme = tray::Theme::Dark;
    redraw();
    shot("picker-none-dark");
}

// Covers both outcomes of a choice: a different instrument drops the typed target, since a price
// meant for one makes no sense for another, and the same instrument keeps it.
TEST_F(Picker, ChoosingReturnsToTheFormWithTheNewKeyAndTheTargetCleared) {
    open_picker();
    search("SPY");
    click("alert-instrument-0");
    EXPECT_EQ(pet->page, PanelPage::AlertForm);
    EXPECT_EQ(pet->workspace.form_key, std::optional<std::string>("NYSE:SPY:USD:ETF"));
    EXPECT_EQ(pet->workspace.input, "") << "another instrument starts from an empty target";
    // Reopened, the chosen row is tinted and checked; choosing it again keeps the typed target.
    pet->workspace.input = "650";
    // Opening the picker again puts 650 aside, so finding it in the input at the end means that
    // choosing the same key brought it back.
    act(Action::PickAlertInstrument{});
    search("SPY");
    harness.mouse_move({1, 470}); // away from the rows, which tint under the pointer
    auto chosen = harness.find("alert-instrument-0");
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->selected);
    EXPECT_EQ(chosen->style.background, colour(pet->palette.accent).with_alpha(0.06f));
    harness.advance(150ms); // past the page fade the click started
    shot("picker-results-light");
    pet->tray_state.theme = tray::Theme::Dark;
    redraw();
    shot("picker-results-dark");
    pet->tray_state.theme = tray::Theme::Light;
    redraw();
    click("alert-instrument-0");
    EXPECT_EQ(pet->workspace.input, "650");
}

TEST_F(Picker, EnterChoosesOnlyASingleCandidate) {
    open_picker("700");
    search("zzzz");
    // With no candidates Enter must leave the page as it is and explain itself through the
    // message.
    harness.key("enter");
    EXPECT_EQ(pet->page, PanelPage::AlertPicker);
    EXPECT_EQ(pet->workspace.message, "Elegí un instrumento de la lista.");
    search("SPY");
    // The key chooses without a click only when one candidate is left, so this is checked first;
    // otherwise a failure below could come from the search.
    ASSERT_EQ(pet->alert_candidates().size(), 1u);
    harness.key("enter");
    EXPECT_EQ(pet->page, PanelPage::AlertForm);
    EXPECT_EQ(pet->workspace.form_key, std::optional<std::string>("NYSE:SPY:USD:ETF"));
}

TEST_F(Picker, CancelBringsTheTargetBack) {
    open_picker("700");
    // The picker emptied the input for its search, so the 700 can only come back from where it was
    // put aside.
    click("Cancelar");
    EXPECT_EQ(pet->page, PanelPage::AlertForm);
    EXPECT_EQ(pet->workspace.input, "700");
}

TEST_F(Picker, ARowChoosesOnlyTheInstrumentItShowed) {
    open_picker();
    search("SPY");
    auto row = harness.find("alert-instrument-0");
    ASSERT_TRUE(row);
    harness.mouse_down(row->centre());
    // KO would now be the first candidate, the place where the press landed on SPY. Neither the
    // page nor the form's key may follow that new candidate.
    pet->workspace.input = "KO"; // the candidates change before the click is handled
    harness.mouse_up(row->centre());
    EXPECT_EQ(pet->page, PanelPage::AlertPicker);
    EXPECT_NE(pet->workspace.form_key, std::optional<std::string>("NYSE:KO:USD:ACCION"));
}

} // namespace
