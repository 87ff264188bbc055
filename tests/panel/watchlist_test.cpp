// The "Mi lista" page and its quote rows through the element tree: labels, colours, the card,
// the period menu and the currency choice, with quotes and prices set on Pet by hand.
#include "src/panel.h"

#include <gtest/gtest.h>
#include "tests/panel/panel_view.h"
#include "tests/quotes.h"

namespace {

using namespace std::chrono_literals;

// Dereferences the result unchecked: the text must be a valid decimal with a dot.
decimal::Decimal number(std::string_view text) { return *decimal::Decimal::parse(text); }

// A quote with the texts the watcher gives the rows, updated at one fixed time; `change` is a
// decimal text, empty for none.
watcher::Quote shown(std::string_view key, QuoteFields fields = {}, std::string_view change = "") {
    // Only the fields given are filled. A missing side still gets a dash as its text, whereas a
    // missing price or change leaves its text as make_quote made it.
    auto q = make_quote(key, fields);
    if (q.market == "Cripto") q.name = q.symbol;
    q.time_text = "14:05";
    q.updated = zones::from_unix(1'790'000'000);
    if (q.price) q.price_text = watcher::pesos(*q.price);
    if (!change.empty()) {
        // The exact value is kept beside its rounded text, so a test can tell which of the two
        // decides the colour: 0.004 is positive, yet its text is 0,00%.
        q.change = number(change);
        q.change_text = watcher::percentage(*q.change);
    }
    q.buy_text = q.buy ? watcher::pesos(*q.buy) : "—";
    q.sell_text = q.sell ? watcher::pesos(*q.sell) : "—";
    return q;
}

// Tests put keys, quotes and settings straight on Pet and then read the redrawn tree. Nothing
// redraws by itself after such a change: settings must be made before show, or be followed by
// redraw or an action.
struct WatchlistView : PanelView {
    void SetUp() override {
        PanelView::SetUp();
        open();
        // Otherwise a card without a quote would say that quotes are being fetched, whatever else
        // the test had set.
        pet->refreshing = false;
    }
    void show(std::vector<std::string> keys, std::vector<watcher::Quote> quotes, std::string selected = "") {
        pet->book.keys = std::move(keys);
        // Reads the book's keys, since the parameter has just been moved from. Without a given
        // selection the first key is taken; with no keys either, the selection stays empty. A test
        // that needs an empty selection beside a filled list must therefore set the book itself.
        pet->book.selected = selected.empty() && !pet->book.keys.empty() ? pet->book.keys.front() : selected;
        pet->quotes = std::move(quotes);
        redraw();
    }
    // The index counts the keys in the book, not the quotes. The texts come in the order ticker,
    // subtitle, price, currency, change, and the currency is missing when the list holds crypto
    // assets only, which moves the change from place 4 to place 3.
    std::vector<std::string> row(std::size_t index) { return texts("instrument-" + std::to_string(index)); }
};

TEST_F(WatchlistView, RowLabelsComeFromTheKey) {
    struct Case {
        const char* key;
        bool usd;
        std::string ticker, subtitle;
    };
    // A key without colons is a crypto asset. An empty currency field differs from an absent one:
    // "BCBA:GGAL::" shows a dash after the market and "BCBA:GGAL" shows the market alone. Showing
    // prices in dollars adds the currency of origin, as in BCBA · ARS.
    const Case cases[] = {
        {"NYSE:SPY:USD:ETF", false, "SPY", "NYSE"},
        {"BCBA:GGAL:ARS:ACCION", false, "GGAL", "BCBA"},
        {"BCBA:GGAL:ARS:ACCION", true, "GGAL", "BCBA · ARS"},
        {"BTC", false, "BTC", "Cripto"},
        {"BTC", true, "BTC", "Cripto · ARS"},
        {"NASDAQ:AAPL::", false, "AAPL", "NASDAQ · —"},
        {"BCBA:GGAL", false, "GGAL", "BCBA"},
        {"BCBA:GGAL::", false, "GGAL", "BCBA · —"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.usd ? " in USD" : ""));
        // Set before show, whose redraw builds the subtitle from it.
        pet->book.usd = c.usd;
        show({c.key}, {});
        auto texts_ = row(0);
        // Four and not five, because the lists with BTC alone have no currency line. For the same
        // reason the change is found by its path below and not by its place.
        ASSERT_GE(texts_.size(), 4u) << joined("instrument-0");
        EXPECT_EQ(texts_[0], c.ticker);
        EXPECT_EQ(texts_[1], c.subtitle);
        EXPECT_EQ(texts_[2], "—") << "no quote, no price";
        auto change = text_in("instrument-0/change");
        ASSERT_TRUE(change);
        EXPECT_EQ(change->text, "—");
        EXPECT_EQ(change->text_style.color, colour(pet->palette.muted));
    }
}

TEST_F(WatchlistView, ChangeIsColouredByItsSignAtTwoDecimals) {
    struct Case {
        std::string_view change; // empty for none
        std::string text;
        // A pointer to the palette's member, so that a row names the role of the colour and the
        // value is read from the palette in force.
        std::uint32_t tray::Palette::*colour;
    };
    // The colour follows the value as shown: 0.004 and -0.004 both round to 0,00% and are muted,
    // without a sign. A fall is written with the true minus sign, not the hyphen of the input.
    const Case cases[] = {
        {"1.5", "+1,50%", &tray::Palette::rise},   {"-2", "−2,00%", &tray::Palette::fall},
        {"0.004", "0,00%", &tray::Palette::muted}, {"-0.004", "0,00%", &tray::Palette::muted},
        {"", "—", &tray::Palette::muted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        show({"NYSE:SPY:USD:ETF"}, {shown("NYSE:SPY:USD:ETF", {.price = "700"}, c.change)});
        auto change = text_in("instrument-0/change");
        ASSERT_TRUE(change) << joined("instrument-0");
        EXPECT_EQ(change->text, c.text);
        EXPECT_EQ(change->text_style.color, colour(pet->palette.*c.colour));
        // The column keeps its width whatever the text, so the changes line up from row to row.
        EXPECT_EQ(harness.find("instrument-0/change")->frame.size.width, 94);
        EXPECT_EQ(row(0)[2], "700,00");
    }
}

TEST_F(WatchlistView, PriceLineNamesTheDisplayCurrencyAndTheMepConversion) {
    // At 1000 pesos to the dollar, the price of 5000 ARS shows as ≈ 5,00 once dollars are chosen.
    pet->prices.mep = prices::Mep{number("1000"), wall};
    const auto ggal = shown("BCBA:GGAL:ARS:ACCION", {.price = "5000"}, "1");
    show({"BCBA:GGAL:ARS:ACCION", "BTC"}, {ggal});
    EXPECT_EQ(row(0), (std::vector<std::string>{"GGAL", "BCBA", "5.000,00", "ARS", "+1,00%"}));
    // BTC has no quote here, yet it names its currency because the list also holds a market key.
    EXPECT_EQ(row(1)[3], "ARS");

    act(Action::SetCurrency{true});
    // The price line now names the dollar, so the subtitle takes over the currency of origin. The
    // percentage is not converted.
    EXPECT_EQ(row(0), (std::vector<std::string>{"GGAL", "BCBA · ARS", "≈ 5,00", "USD MEP", "+1,00%"}));

    show({"BTC", "ETH"}, {});
    EXPECT_EQ(row(0).size(), 4u) << "a list of crypto assets only has no currency line: " << joined("instrument-0");
}

TEST_F(WatchlistView, RowClicksSelectUnlessThePressTravelledOrMovedThePanel) {
    show({"BTC", "ETH", "USDC"}, {});
    auto eth = harness.find("instrument-1");
    ASSERT_TRUE(eth);
    // show selected the first key, so BTC has the tint of the chosen row before any click.
    EXPECT_EQ(harness.find("instrument-0")->style.background, colour(pet->palette.text).with_alpha(0.065f));
    // The second argument is how far the pointer travels between press and release. A click must
    // stay under 3 points: 3 selects nothing and 2.9 selects.
    press_release(eth->centre(), 3);
    EXPECT_EQ(pet->book.selected, "BTC");
    press_release(eth->centre(), 2.9f);
    EXPECT_EQ(pet->book.selected, "ETH");
    EXPECT_TRUE(harness.find("instrument-1")->selected);
    // Pending saves must end before the book is read back, or the load could still find the
    // earlier choice.
    files::finish_saves();
    EXPECT_EQ(book::Book::load().selected, "ETH") << "the choice is saved";

    // Selecting without the pointer, where no travel can get in the way.
    activate("instrument-2");
    EXPECT_EQ(pet->book.selected, "USDC");

    auto btc = harness.find("instrument-0");
    // Two pointers are at work: quiet_pointer is the place on the screen, which the panel's drag
    // follows, while the harness events carry points of the window. The release below comes at the
    // same window point as the press, so the travel limit would let it select; only the fact that
    // the panel moved stops it.
    point_at(btc->centre(), true);
    harness.mouse_move(btc->centre());
    harness.mouse_down(btc->centre());
    quiet_pointer.y += 40;
    harness.advance(60ms);
    // Without this the last check would prove nothing, since a press that moved no panel would
    // select BTC.
    ASSERT_TRUE(pet->desktop.panel_moved);
    harness.mouse_up(btc->centre());
    quiet_pointer.down = false;
    harness.advance(60ms);
    EXPECT_EQ(pet->book.selected, "USDC") << "a release after moving the panel selects nothing";
}

TEST_F(WatchlistView, FirstQuoteOfAKeyIsTheOneShown) {
    // Both quotes have the same key, so the row must take 700 from the first and ignore 701.
    show({"NYSE:SPY:USD:ETF"},
         {shown("NYSE:SPY:USD:ETF", {.price = "700"}), shown("NYSE:SPY:USD:ETF", {.price = "701"})});
    EXPECT_EQ(row(0)[2], "700,00");
}

TEST_F(WatchlistView, PeriodLabelAndFirstCurrencyFollowTheKindOfList) {
    struct Case {
        std::vector<std::string> keys;
        history::Range range;
        std::string label, first;
    };
    // An empty list counts as a crypto list: its day is "24 h" and its first currency ARS. One
    // market key is enough to turn these into "Día" and "Origen". Source is labelled as the day
    // is, and the longer periods read the same for either kind.
    const Case cases[] = {
        {{}, history::Range::Day, "24 h", "ARS"},
        {{"BTC", "ETH"}, history::Range::Source, "24 h", "ARS"},
        {{"BTC", "NYSE:SPY:USD:ETF"}, history::Range::Day, "Día", "Origen"},
        {{"BTC"}, history::Range::Week, "7 días", "ARS"},
        {{"NYSE:SPY:USD:ETF"}, history::Range::Month, "30 días", "Origen"},
        {{"BTC"}, history::Range::Year, "1 año", "ARS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + " " + std::to_string(c.keys.size()));
        pet->book.range = c.range;
        show(c.keys, {});
        auto period = harness.find("change-period");
        ASSERT_TRUE(period);
        EXPECT_EQ(period->label, "Var. " + c.label);
        EXPECT_EQ(texts("change-period"), (std::vector<std::string>{"Var.", c.label + " ▾"}));
        auto first = harness.find("currency/" + c.first);
        ASSERT_TRUE(first);
        // The longer word gets a wider button.
        EXPECT_EQ(first->frame.size.width, c.first == "Origen" ? 46 : 36);
        EXPECT_EQ(first->label, "Mostrar precios en " + c.first);
        EXPECT_EQ(first->style.background, colour(pet->palette.background)) << "ARS or origin is the current choice";
        // This can fail only for the row without keys, where no instrument may be drawn.
        EXPECT_FALSE(harness.find("watchlist/instrument-0").has_value() && c.keys.empty());
    }
    // Works on the list the last row left on the page, with its choice still on ARS.
    click("currency/USD");
    EXPECT_TRUE(pet->book.usd);
    EXPECT_EQ(harness.find("currency/USD")->style.background, colour(pet->palette.background));
}

TEST_F(WatchlistView, TradeButtonFollowsPracticeModeAndTheQuotesSides) {
    struct Case {
        const char* name;
        bool practice, paused;
        std::string_view price, buy, sell; // empty for none
        std::string label;
        bool buys, disabled;
    };
    // Outside practice the button buys even when the quote has only a sell price. In practice that
    // quote turns it to "Vender", while a quote without sides falls back to the last price and
    // buys. Without any price, or while paused, the button keeps its label but is disabled.
    const Case cases[] = {
        {"real orders only buy", false, false, "10", "", "9", "Comprar", true, false},
        {"practice with a buy price", true, false, "10", "11", "9", "Comprar", true, false},
        {"practice with only a sell price", true, false, "10", "", "9", "Vender", false, false},
        {"practice without sides", true, false, "10", "", "", "Comprar", true, false},
        {"practice without any price", true, false, "", "", "", "Comprar", true, true},
        {"paused", true, true, "10", "11", "9", "Comprar", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pet->tray_state.practice = c.practice;
        pet->tray_state.paused = c.paused;
        show({"NYSE:SPY:USD:ETF"}, {shown("NYSE:SPY:USD:ETF", {.price = c.price, .buy = c.buy, .sell = c.sell})});
        auto button = harness.find("card-actions/" + c.label);
        ASSERT_TRUE(button) << joined("card");
        // A disabled button is recognised by having no cursor of its own.
        EXPECT_EQ(button->style.cursor.has_value(), !c.disabled);
        if (c.disabled) continue;
        click("card-actions/" + c.label);
        EXPECT_EQ(pet->workspace.side, c.buys);
        // The click left the list for the order form, so the next row needs the page back.
        act(Action::OpenWatchlist{});
    }
}

TEST_F(WatchlistView, CardShowsTheSidesOrTheQuotesNameAndItsSource) {
    pet->tray_state.practice = true;
    show({"NYSE:SPY:USD:ETF"}, {shown("NYSE:SPY:USD:ETF", {.price = "700", .buy = "701", .sell = "699"})});
    // With both sides known, each caption carries the currency of the quote. No change was given,
    // so the actions line adds a note that names the period.
    EXPECT_EQ(texts("card-prices"), (std::vector<std::string>{"Compra USD", "701,00", "Venta USD", "699,00"}));
    EXPECT_EQ(texts("card-actions"),
              (std::vector<std::string>{"WEZ · 14:05", "Sin variación disponible · Día", "Crear alerta", "Comprar"}));

    pet->book.usd = true;
    show({"BTC"}, {shown("BTC", {.price = "100", .buy = "101", .sell = "99", .crypto_currency = "USD"})});
    // For a crypto asset shown in dollars, the source and its currency come first as one text, and
    // the sides follow without a currency.
    EXPECT_EQ(texts("card-prices").front(), "Ripio USD");
    EXPECT_EQ(texts("card-prices")[1], "Compra");

    pet->book.usd = false;
    // Without sides, the market and the symbol take the place of the prices.
    show({"NYSE:SPY:USD:ETF"}, {shown("NYSE:SPY:USD:ETF", {.price = "700"}, "1")});
    EXPECT_EQ(texts("card-prices"), std::vector<std::string>{"NYSE · SPY"});
    // The three are the source with its time, the alert button and the trade button.
    EXPECT_EQ(texts("card-actions").size(), 3u) << "a known change needs no note";
}

// A crypto asset in pesos has prices of fourteen characters: in both currency modes the line
// keeps its parts apart and inside the card, at the narrowest panel.
TEST_F(WatchlistView, CardPricesOfACryptoAssetInPesosStandApartInsideTheCard) {
    const auto btc = shown("BTC", {.price = "184000000", .buy = "184182067.92", .sell = "181439903.14"});
    pet->prices.quotes = {prices::MarketQuote{.symbol = "BTC",
                                              .currency = "USD",
                                              .last_price = number("126450.12"),
                                              .change_24h = number("1.25"),
                                              .change_7d = {},
                                              .change_30d = {},
                                              .change_1y = {},
                                              .updated_at = wall,
                                              .time_text = "14:00"}};
    for (const bool usd : {true, false}) {
        SCOPED_TRACE(usd ? "USD" : "origin");
        // Both modes run on the same quote. Its sides stay in pesos in dollar mode too, as the
        // caption "Ripio ARS" shows.
        pet->book.usd = usd;
        show({"BTC"}, {btc});
        const auto line = harness.find("card-prices");
        ASSERT_TRUE(line);
        // Collects only the direct children of the line: a path with another slash after the
        // line's own belongs to something nested, and would be measured twice.
        std::vector<ui::Bounds> parts;
        for (const auto& f : harness.all())
            if (f.path.starts_with(line->path + "/") && f.path.find('/', line->path.size() + 1) == std::string::npos)
                parts.push_back(f.frame);
        // Three parts in dollar mode, the source caption and the two sides, and two otherwise. The
        // assertion also guarantees that back() below has an element.
        ASSERT_EQ(parts.size(), usd ? 3u : 2u);
        EXPECT_EQ(texts("card-prices").front(), usd ? "Ripio ARS" : "Compra ARS");
        // Each part is measured against the one before it, so a negative gap, an overlap, fails as
        // well as a narrow one.
        for (std::size_t i = 1; i < parts.size(); ++i) EXPECT_GE(parts[i].left() - parts[i - 1].right(), 8) << i;
        EXPECT_LE(parts.back().right(), line->frame.right() - 16);
        if (usd) shot("watchlist-usd-crypto-light");
    }
}

TEST_F(WatchlistView, CardWithoutAQuoteSaysWhyInOrder) {
    pet->prices.quotes = {prices::MarketQuote{.symbol = "ETH",
                                              .currency = "ARS",
                                              .last_price = number("5000000"),
                                              .change_24h = {},
                                              .change_7d = {},
                                              .change_30d = {},
                                              .change_1y = {},
                                              .updated_at = wall,
                                              .time_text = "14:00"}};
    struct Case {
        const char* name;
        std::string selected;
        bool refreshing, no_broker_list;
        std::optional<std::string> status_error;
        std::string message;
    };
    // Each row leaves the weaker reasons switched on, so it proves the order and not just the
    // text. The ETH row is refreshing, has no broker list and has an error, yet the known price is
    // shown. A missing broker list does not concern a crypto key, so BTC goes on to the status
    // error.
    const Case cases[] = {
        {"known price wins", "ETH", true, true, "HTTP 500", "CoinGecko · 14:00 · Sin puntas de Ripio en ARS"},
        {"refreshing", "NYSE:SPY:USD:ETF", true, true, "HTTP 500", "Buscando cotizaciones…"},
        {"no broker list", "NYSE:SPY:USD:ETF", false, true, "HTTP 500", "WEZ no respondió. Volvé a intentar."},
        {"no broker list, crypto key", "BTC", false, true, "HTTP 500", "HTTP 500"},
        {"status error", "NYSE:SPY:USD:ETF", false, false, "HTTP 500", "HTTP 500"},
        {"nothing to say", "NYSE:SPY:USD:ETF", false, false, std::nullopt, "Sin cotización de SPY"},
        {"empty key", "", false, false, std::nullopt, "Sin cotización de "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pet->refreshing = c.refreshing;
        pet->workspace.no_broker_list = c.no_broker_list;
        pet->status_error = c.status_error;
        // Set directly and not through show, which would replace the empty selection of the last
        // row with the first key. SPY is not in the list at all: the card goes by the selected key
        // alone.
        pet->book.keys = {"BTC", "ETH"};
        pet->book.selected = c.selected;
        redraw();
        // Without a quote the card offers an alert but no trade button.
        EXPECT_EQ(texts("card"), (std::vector<std::string>{c.message, "Crear alerta"}));
    }
}

TEST_F(WatchlistView, CardFollowsTheFormKeyAndTheRowMarkTheSelectedKey) {
    pet->tray_state.practice = true;
    const auto spy = shown("NYSE:SPY:USD:ETF", {.price = "700"});
    const auto btc = shown("BTC", {.price = "90000000", .buy = "90100000", .sell = "89900000"});
    show({"BTC", "NYSE:SPY:USD:ETF"}, {btc, spy}, "BTC");
    // The form's key differs from the selection on purpose: the card must follow SPY while the row
    // mark stays on BTC.
    pet->workspace.form_key = "NYSE:SPY:USD:ETF";
    redraw();
    EXPECT_TRUE(harness.find("instrument-0")->selected);
    EXPECT_FALSE(harness.find("instrument-1")->selected);
    EXPECT_EQ(texts("card-prices"), std::vector<std::string>{"NYSE · SPY"});
    EXPECT_EQ(harness.find_label("Crear alerta para SPY")->id, "Crear alerta");
}

TEST_F(WatchlistView, PeriodMenuSlidesInWhenOpenedByPointerOnly) {
    show({"BTC"}, {});
    // Not redrawn yet; the click below brings it to the screen.
    pet->book.range = history::Range::Source;
    click("change-period");
    ASSERT_TRUE(pet->workspace.period_menu);
    EXPECT_TRUE(panel::period_menu_by_pointer);
    auto page = harness.find("market");
    auto menu = harness.find("period-menu");
    ASSERT_TRUE(menu);
    // The first frame is the start of the slide: transparent and 4 points above the final place,
    // 32 against 36 from the top of the page.
    EXPECT_FLOAT_EQ(menu->style.opacity, 0);
    EXPECT_FLOAT_EQ(menu->frame.top() - page->frame.top(), 32);
    EXPECT_FLOAT_EQ(page->frame.right() - menu->frame.right(), 8);
    EXPECT_EQ(menu->frame.size.width, 102);
    harness.advance(150ms);
    // Found again, since the earlier result still holds the first frame's values.
    menu = harness.find("period-menu");
    EXPECT_FLOAT_EQ(menu->style.opacity, 1);
    EXPECT_FLOAT_EQ(menu->frame.top() - page->frame.top(), 36);
    // Gathers every marked entry instead of checking one, so a second mark would fail too.
    std::vector<std::string> chosen;
    for (const char* label : {"24 h", "7 días", "30 días", "1 año"}) {
        auto entry = harness.find(std::string("period-menu/") + label);
        ASSERT_TRUE(entry) << label;
        if (entry->selected) chosen.push_back(label);
    }
    EXPECT_EQ(chosen, std::vector<std::string>{"24 h"}) << "Source counts as the day";

    click("period-menu/7 días");
    EXPECT_EQ(pet->book.range, history::Range::Week);
    EXPECT_FALSE(pet->workspace.period_menu);
    EXPECT_FALSE(harness.find("period-menu"));

    activate("change-period");
    ASSERT_TRUE(pet->workspace.period_menu);
    // The flag belongs to the panel's namespace and not to Pet, so an opening from the keyboard
    // has to clear what the click before it set.
    EXPECT_FALSE(panel::period_menu_by_pointer);
    EXPECT_FLOAT_EQ(harness.find("period-menu")->style.opacity, 1) << "opened from the keyboard";

    // The backdrop takes a press anywhere else and closes the menu without touching the rows.
    auto row = harness.find("instrument-0");
    // The row's place was taken with the menu open. Both the press event and the screen pointer go
    // there, so a drag would start if the press got through the backdrop.
    point_at(row->centre(), true);
    harness.mouse_down(row->centre());
    quiet_pointer.down = false;
    harness.mouse_up(row->centre());
    EXPECT_FALSE(pet->workspace.period_menu);
    EXPECT_FALSE(pet->desktop.drag) << "no panel drag under the backdrop";

    // With reduced motion even a pointer opening shows the menu at once, without the transparent
    // first frame.
    act(Action::ToggleReduceMotion{});
    click("change-period");
    EXPECT_FLOAT_EQ(harness.find("period-menu")->style.opacity, 1) << "reduced motion";
}

// The period menu from the keys alone: the focus walks its entries with the arrows (no
// wrapping) and Tab (round the entries, never to the rows behind), and Return, Space or Escape
// close it with the focus back on the trigger.
TEST_F(WatchlistView, PeriodMenuIsWorkedByKeysAndKeepsTheFocusInside) {
    show({"BTC", "ETH", "USDC"}, {});
    pet->book.range = history::Range::Week;
    auto& window = harness.window();
    // Names the place of the focus. The labels must stand in the same order as Pet's focus
    // handles, because the index joins them.
    const auto focused_entry = [&]() -> std::string {
        const char* entries[] = {"24 h", "7 días", "30 días", "1 año"};
        for (std::size_t i = 0; i < pet->period_focus.size(); ++i)
            if (pet->period_focus[i].is_focused(window)) return entries[i];
        return pet->period_trigger.is_focused(window) ? "trigger" : "elsewhere";
    };

    activate("change-period");
    ASSERT_TRUE(pet->workspace.period_menu);
    // The range was set to the week before the opening, so the focus starts on the second entry.
    EXPECT_EQ(focused_entry(), "7 días") << "the menu opens on the current period";
    EXPECT_EQ(harness.find("period-menu/7 días")->style.border_width.left, 2) << "with the focus ring";
    // Each row starts where the one before left the focus, so their order matters. The third
    // "down" stays on the last entry and the second "up" on the first, while Tab goes from the
    // last round to the first and Shift+Tab back again.
    const std::pair<const char*, std::string> walk[] = {
        {"down", "30 días"}, {"down", "1 año"}, {"down", "1 año"}, {"up", "30 días"},
        {"tab", "1 año"},    {"tab", "24 h"},   {"up", "24 h"},    {"shift-tab", "1 año"},
    };
    for (const auto& [key, entry] : walk) {
        SCOPED_TRACE(key);
        // "shift-tab" is only the table's name for it: the harness takes the key and its modifiers
        // apart.
        if (std::string_view(key) == "shift-tab") harness.key("tab", {.shift = true});
        else harness.key(key);
        EXPECT_EQ(focused_entry(), entry);
        EXPECT_TRUE(pet->workspace.period_menu);
    }
    // The walk ended on "1 año", so Return chooses the year.
    harness.key("enter");
    EXPECT_EQ(pet->book.range, history::Range::Year);
    EXPECT_FALSE(pet->workspace.period_menu);
    EXPECT_EQ(focused_entry(), "trigger");

    // This trace lasts to the end of the test, so a failure in the Escape part prints both
    // messages.
    SCOPED_TRACE("Space chooses; a pointer opening starts the arrows from the current period");
    click("change-period");
    // From the year, one step up reaches "30 días", which Space then chooses.
    harness.key("up");
    harness.key("space", {}, " ");
    EXPECT_EQ(pet->book.range, history::Range::Month);
    EXPECT_FALSE(pet->workspace.period_menu);

    SCOPED_TRACE("Escape closes without choosing, and the panel stays open");
    // The focus is back on the trigger, so Return opens the menu here instead of choosing.
    harness.key("enter");
    ASSERT_TRUE(pet->workspace.period_menu);
    // Moves the focus to another entry first; otherwise a menu that chose on Escape would leave
    // the same month and go unnoticed.
    harness.key("down");
    harness.key("escape");
    EXPECT_FALSE(pet->workspace.period_menu);
    EXPECT_EQ(pet->book.range, history::Range::Month);
    EXPECT_TRUE(pet->panel_open);
    EXPECT_EQ(focused_entry(), "trigger");
}

TEST_F(WatchlistView, OddDataIsDrawnClamped) {
    // The text has 19 characters, so the loop stops after 527 copies, at 10,013.
    std::string long_error;
    while (long_error.size() < 10'000) long_error += "Error del servidor ";
    pet->status_error = long_error;
    // The same error goes to the header's caption and the card's message, each with its own limit
    // of lines.
    pet->account = watcher::Account{watcher::Account::Error{long_error}};
    show({"BCBA:GGAL::"}, {}, "BCBA:GGAL::");
    auto message = text_in("card-message");
    ASSERT_TRUE(message);
    // The text is kept whole; only the lines drawn are limited, to three in the card and one in
    // the header.
    EXPECT_EQ(message->text, long_error);
    EXPECT_LE(message->lines.size(), 3u);
    auto caption = harness.find_text(long_error); // the header comes first
    ASSERT_TRUE(caption);
    EXPECT_LE(caption->lines.size(), 1u);
    EXPECT_LE(caption->frame.right(), harness.find("header")->frame.right());
    EXPECT_EQ(row(0)[1], "BCBA · —");

    // With neither keys nor a selection the card is still drawn, with the error and the alert
    // button.
    show({}, {}, "");
    EXPECT_FALSE(harness.find("instrument-0"));
    EXPECT_EQ(texts("card"), (std::vector<std::string>{long_error, "Crear alerta"}));
}

TEST_F(WatchlistView, LooksAsTheUserSeesIt) {
    // A session set by hand, with its end relative to the test's own clock, so the header does not
    // depend on when the test runs.
    pet->session = market::Session{"Cierra 17:00", wall + 3h, true};
    pet->tray_state.practice = true;
    const std::vector<watcher::Quote> quotes{
        shown("BTC", {.price = "98500000", .buy = "99000000", .sell = "98000000"}, "2.35"),
        shown("ETH", {.price = "3650000", .buy = "3670000", .sell = "3630000"}, "-1.2"),
        shown("NYSE:SPY:USD:ETF", {.price = "690.12"}, "0.004"),
        shown("BCBA:GGAL:ARS:ACCION", {.price = "6420", .buy = "6430", .sell = "6410"}, "3.1"),
    };
    // The last key has no quote, so the pictures include a row of dashes, and the end of the test
    // selects it.
    show({"BTC", "ETH", "NYSE:SPY:USD:ETF", "BCBA:GGAL:ARS:ACCION", "NASDAQ:AAPL::"}, quotes, "BTC");
    // Run once for each theme before its picture. The expected colour is read from the palette in
    // force, so the same checks fit both.
    auto rows_show_their_prices_and_the_trade_button = [&] {
        EXPECT_EQ(row(0), (std::vector<std::string>{"BTC", "Cripto", "98.500.000,00", "ARS", "+2,35%"}));
        EXPECT_EQ(text_in("instrument-1/change")->text_style.color, colour(pet->palette.fall));
        expect_painted("card-actions/Comprar");
    };
    rows_show_their_prices_and_the_trade_button();
    shot("watchlist-rows-light");
    act(Action::SetTheme{tray::Theme::Dark});
    rows_show_their_prices_and_the_trade_button();
    shot("watchlist-rows-dark");
    act(Action::SetTheme{tray::Theme::Light});
    click("change-period");
    // Longer than the menu's slide, which is over by 150 ms, so the picture shows it at rest.
    harness.advance(200ms);
    ASSERT_TRUE(harness.find("period-menu"));
    expect_painted("period-menu");
    shot("watchlist-period-menu-light");
    // Closes the menu so that it does not cover the page in the last picture.
    act(Action::TogglePeriodMenu{});
    pet->book.selected = "NASDAQ:AAPL::";
    redraw();
    EXPECT_FALSE(harness.find("card-actions/Comprar")) << "nothing to trade without a quote";
    shot("watchlist-no-quote-light");
}

} // namespace
