// Buying as Pet carries it out: the real purchase form's two steps and the purchase page's way
// back, the spoken-limit quote, the order the panel builds, and the camera simulation's checks.
#include "src/main.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include "native/gesture.h"
#include "native/gesture_script.h"
#include "src/mac_menu.h"
#include "tests/own_home.h"
#include "tests/quiet_desktop.h"
#include "tests/quotes.h"
#include "tests/watcher_stand_in.h"

namespace {

using namespace std::chrono_literals;
using purchase::Stage;

// Only its address is used: SetUp hands it to Pet::make as the view. It lives at namespace scope,
// so it outlasts each Pet made here.
int quiet_view = 0; // stands for the native window

// The text has to parse, since the result is dereferenced without a check. It takes a decimal
// point ("6.4"), while text typed into the form uses a comma ("6,5").
decimal::Decimal number(std::string_view text) { return *decimal::Decimal::parse(text); }

// A Pet whose panel is open on the watchlist with GGAL selected and the account connected;
// the watcher is a channel nobody reads.
struct Buying : testing::Test {
    std::filesystem::path home;
    // The Pet's wall clock stands still at this instant, which lets a test place a stamp exactly
    // on an age limit. The steady clock in SetUp runs for real.
    zones::Instant wall = *zones::parse_rfc3339("2026-03-04T15:00:00Z");
    ui::App& app = ui::App::for_testing();
    ui::Window* window = nullptr;
    std::optional<runtime::Receiver<watcher::Command>> commands;
    std::unique_ptr<Pet> pet;

    // Some tests call this again by hand, once per case, on top of the call gtest makes. The home
    // has to be set before Pet::make runs. On a repeated call without a TearDown between, the new
    // Pet is made while the old one still exists, and the assignment then destroys the old one.
    void SetUp() override {
        home = own_home("wez-buying");
        window = &app.open_window(ui::WindowOptions{});
        // The wall clock lambda captures the fixture and reads `wall` at each call, so a test that
        // changes the field moves the Pet's time, and the fixture has to outlive the Pet.
        PetClocks clocks{.steady = [] { return std::chrono::steady_clock::now(); }, .wall = [this] { return wall; }};
        pet = Pet::make(*window, PetStart{.arguments = {"wez-pet"},
                                          .clocks = clocks,
                                          .main_loop = false,
                                          .native = quiet_desktop(),
                                          .view = &quiet_view,
                                          .start_watcher = keep_commands(commands)});
        // The two prices differ so that a test can tell which one was taken: a limit proposed from
        // the buy price reads 6,50, one from the last price 6,40.
        auto ggal = make_quote("BCBA:GGAL:ARS:ACCION", {.price = "6.4", .buy = "6.5"});
        pet->quotes = {ggal};
        pet->book.selected = ggal.key();
        pet->account = watcher::Account{watcher::Account::Connected{}};
        act(Action::OpenWatchlist{});
    }
    // The Pet goes before the directory it was given as home. After a test that loops over SetUp
    // and TearDown, gtest calls this once more, with `pet` already null and the same path handed
    // to remove_home again.
    void TearDown() override {
        pet.reset();
        remove_home(home);
    }
    void act(const Action& a) { pet->action(a, *window); }
    // The menu's own item, so that sending starts the way a user turns it on.
    void turn_sending_on() {
        // The row is found by its Spanish title, so rewording the menu item breaks each test that
        // turns sending on. Returning at the match matters too: the action changes the tray state
        // the rows were built from.
        for (auto& row : tray::menu_rows(pet->tray_state))
            if (row.title == "Enviar órdenes a WEZ" && row.action) return act(*row.action);
        // FAIL ends only this helper. The calling test runs on with practice still on, so later
        // failures in the same test may just follow from this one.
        FAIL() << "no menu item turns sending on";
    }
    // Replaces the whole entry, bypassing key handling. The selection is cleared as well, because
    // a step of the form can leave its proposed text selected.
    void type(std::string text) {
        pet->workspace.input = std::move(text);
        pet->workspace.select_all = false;
    }
    // Sending on and the form on its limit step, 3 units kept and 6,5 typed: the order a review
    // is asked for.
    purchase::Order order_at_the_limit_step() {
        turn_sending_on();
        act(Action::Simulate{true});
        pet->purchase.quantity = number("3");
        type("6,5");
        return *pet->purchase_order();
    }
};

TEST_F(Buying, PracticeIsOnAtStartAndTheMenuTurnsSendingOn) {
    EXPECT_TRUE(pet->tray_state.practice);
    turn_sending_on();
    EXPECT_FALSE(pet->tray_state.practice);
}

// One action, ReviewOrder, serves both steps: while no quantity is kept the entry is read as the
// quantity, afterwards as the limit. A refused entry must therefore leave `quantity` empty, or the
// next text would be taken for a price.
TEST_F(Buying, FormAsksForAWholeQuantityThenForAPositiveLimit) {
    turn_sending_on();
    act(Action::Simulate{true});
    ASSERT_EQ(pet->page, PanelPage::Simulation);

    type("2,5");
    act(Action::ReviewOrder{});
    EXPECT_EQ(pet->workspace.message, "Ingresá una cantidad entera positiva.");
    EXPECT_FALSE(pet->purchase.quantity);

    // One past the largest quantity accepted, 1.000.
    type("1001");
    act(Action::ReviewOrder{});
    EXPECT_EQ(pet->workspace.message, "Ingresá hasta 1.000 unidades.") << "bounded as the simulation is";
    EXPECT_FALSE(pet->purchase.quantity);

    type("3,00");
    act(Action::ReviewOrder{});
    EXPECT_EQ(pet->purchase.quantity, number("3"));
    EXPECT_EQ(pet->purchase.quantity->text(), "3") << "kept normalised";
    EXPECT_EQ(pet->workspace.input, "6,50") << "the limit starts at the buy price";
    EXPECT_TRUE(pet->workspace.select_all);

    // A refused limit keeps the quantity, the page and the idle stage, so the first Back below
    // only undoes the quantity step and it takes a second one to leave the form.
    type("0");
    act(Action::ReviewOrder{});
    EXPECT_EQ(pet->workspace.message, "Ingresá un precio límite positivo.");
    EXPECT_EQ(pet->page, PanelPage::Simulation);
    EXPECT_TRUE(pet->purchase.stage.is<Stage::Idle>());

    act(Action::Back{});
    EXPECT_EQ(pet->page, PanelPage::Simulation);
    EXPECT_EQ(pet->workspace.input, "3") << "back to the first step with the quantity";
    EXPECT_FALSE(pet->purchase.quantity);
    act(Action::Back{});
    EXPECT_EQ(pet->page, PanelPage::Watchlist);
}

TEST_F(Buying, FormProposesTheLastPriceWithoutABuyPrice) {
    auto quote = make_quote("BCBA:GGAL:ARS:ACCION", {.price = "6.4"});
    pet->quotes = {quote};
    turn_sending_on();
    act(Action::Simulate{true});
    type("3");
    act(Action::ReviewOrder{});
    EXPECT_EQ(pet->workspace.input, "6,40");
}

// The quantity typed in each case is a valid 3, so the message can only come from the check of the
// account, tracking, quote and side, and nothing may be kept when that check fails.
TEST_F(Buying, ReviewNeedsAReadyBuy) {
    struct Case {
        std::string_view name;
        std::function<void(Pet&)> change;
    };
    const Case cases[] = {
        {"account not connected", [](Pet& p) { p.account = watcher::Account{watcher::Account::Unlinked{}}; }},
        {"no account state yet", [](Pet& p) { p.account.reset(); }},
        {"tracking paused", [](Pet& p) { p.tray_state.paused = true; }},
        {"crypto quote", [](Pet& p) { p.quotes[0].market = "Cripto"; }},
        {"no quote", [](Pet& p) { p.quotes.clear(); }},
        {"a sell", [](Pet& p) { p.workspace.side = false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh Pet, since the changes remove quotes or account state that the
        // next case needs.
        SetUp();
        turn_sending_on();
        act(Action::Simulate{true});
        type("3");
        // Applied after the form is open, so that ReviewOrder is what meets the changed state. The
        // sell case sets the side directly because Simulate{false} does not open the form while
        // sending is on.
        c.change(*pet);
        act(Action::ReviewOrder{});
        EXPECT_EQ(pet->workspace.message, "Revisá la cuenta y el instrumento.");
        EXPECT_FALSE(pet->purchase.quantity);
        TearDown();
    }
}

TEST_F(Buying, ASellWhileSendingOnOnlySaysSo) {
    turn_sending_on();
    act(Action::Simulate{false});
    EXPECT_EQ(pet->page, PanelPage::Watchlist);
    EXPECT_EQ(pet->workspace.message, "Desactivá el envío de órdenes para calcular una venta.");
}

// Only the kept quantity and the entry are set here; practice is still on and the form was not
// opened, so purchase_order depends on neither. In "1.500,50" the dot groups thousands and the
// comma starts the decimals, which gives 1500.5.
TEST_F(Buying, OrderTakesTheTypedLimitNormalisedAndOnlyWhenValid) {
    pet->purchase.quantity = number("3");
    struct Case {
        std::string_view typed;
        std::optional<std::string_view> limit;
    };
    const Case cases[] = {
        {"1.500,50", "1500.5"}, {"10,00", "10"},       {"0", std::nullopt},
        {"-5", std::nullopt},   {"abc", std::nullopt}, {"0,00000001", "0.00000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        type(std::string(c.typed));
        auto order = pet->purchase_order();
        // Has to be fatal: the lines below dereference the expected limit whenever an order came
        // back.
        ASSERT_EQ(order.has_value(), c.limit.has_value());
        if (order) {
            EXPECT_EQ(order->limit_price.text(), *c.limit);
            // Compares the exact text, so field names and their order count. Quantity and limit
            // are written as JSON strings, not as JSON numbers.
            EXPECT_EQ(*json::write(*order), std::string(R"({"symbol":"GGAL","market":"BCBA","currency":"ARS",)") +
                                                R"("quantity":"3","limitPrice":")" + std::string(*c.limit) + "\"}");
        }
    }
    pet->purchase.quantity.reset();
    type("10");
    EXPECT_FALSE(pet->purchase_order()) << "no order before the quantity is kept";
}

// A review held by the purchase as the worker reports it, accepted `age` ago.
void hold_review(purchase::Purchase& purchase, const purchase::Order& order, std::chrono::seconds age) {
    purchase::Preview preview{order,          "token",        zones::buenos_aires()->format(zones::now(), "%Y-%m-%d"),
                              "T1",           number("19.5"), number("0.1"),
                              number("0.02"), number("0.02")};
    // Age is counted back from the purchase's own clock, not from the fixture's fixed `wall`, so
    // moving `wall` would not make a review expire.
    purchase.stage = Stage{Stage::Review{std::move(preview), purchase::Clock::now() - age}};
}

TEST_F(Buying, ExpiredApprovalGoesBackToTheLimitStepWithTheQuantity) {
    auto order = order_at_the_limit_step();
    pet->page = PanelPage::Purchase;
    hold_review(pet->purchase, order, 56s);

    pet->approve_purchase(*window);
    const auto* failed = pet->purchase.stage.get<Stage::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, "La revisión venció. Volvé a pedir una estimación.");

    act(Action::Back{});
    EXPECT_EQ(pet->page, PanelPage::Simulation);
    EXPECT_EQ(pet->purchase.quantity, number("3")) << "still the second step";
    EXPECT_EQ(pet->workspace.input, "6,5") << "the limit stays in the entry";
    EXPECT_TRUE(pet->purchase.stage.is<Stage::Idle>());
}

TEST_F(Buying, SendButtonActsOnlyOnTheOpenPurchasePageForABuy) {
    // The order is built once, while the form is in the state it needs, and reused for each case.
    auto order = order_at_the_limit_step();
    struct Case {
        std::string_view name;
        std::function<void(Pet&)> change;
    };
    const Case cases[] = {
        {"a sell", [](Pet& p) { p.workspace.side = false; }},
        {"the panel closed", [](Pet& p) { p.panel_open = false; }},
        {"another page", [](Pet& p) { p.page = PanelPage::Simulation; }},
        {"tracking paused", [](Pet& p) { p.tray_state.paused = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One Pet serves all the cases, so each field that a case may change is put back first. A
        // new case that touches another field has to restore it here too.
        pet->page = PanelPage::Purchase;
        pet->panel_open = true;
        pet->workspace.side = true;
        pet->tray_state.paused = false;
        // Just one second old, so expiry cannot be what stops the approval: an expired review
        // would move to Failed and the check below would not find Review.
        hold_review(pet->purchase, order, 1s);
        c.change(*pet);
        pet->approve_purchase(*window);
        EXPECT_TRUE(pet->purchase.stage.is<Stage::Review>());
    }
}

TEST_F(Buying, BackFromThePurchasePageByStage) {
    struct Case {
        std::string_view name;
        Stage stage;
        PanelPage page;
    };
    const Case cases[] = {
        {"estimating", Stage{Stage::Estimating{}}, PanelPage::Simulation},
        {"failed", Stage{Stage::Failed{"x"}}, PanelPage::Simulation},
        {"placed", Stage{Stage::Placed{"WEZ-1"}}, PanelPage::Watchlist},
        {"unknown", Stage{Stage::Unknown{}}, PanelPage::Watchlist},
    };
    turn_sending_on();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        act(Action::Simulate{true});
        pet->purchase.quantity = number("3");
        type("6,5");
        pet->page = PanelPage::Purchase;
        pet->purchase.stage = c.stage;
        act(Action::Back{});
        EXPECT_EQ(pet->page, c.page);
        EXPECT_TRUE(pet->purchase.stage.is<Stage::Idle>());
        // Going back to the form keeps the quantity, so the limit step is shown again; going back
        // to the watchlist drops it, so a placed or unknown order leaves no half-filled form
        // behind.
        EXPECT_EQ(pet->purchase.quantity.has_value(), c.page == PanelPage::Simulation);
        act(Action::OpenWatchlist{});
    }
}

TEST_F(Buying, LeavingTheFormLosesTheKeptQuantity) {
    turn_sending_on();
    act(Action::Simulate{true});
    type("3");
    act(Action::ReviewOrder{});
    ASSERT_TRUE(pet->purchase.quantity);
    act(Action::OpenActivity{});
    act(Action::Simulate{true});
    EXPECT_FALSE(pet->purchase.quantity);
    EXPECT_EQ(pet->workspace.input, "1");
}

TEST_F(Buying, SpokenLimitPricesOnlyAPracticeTradeOfTheFormsInstrument) {
    act(Action::Simulate{true});
    // Both the currency and the price differ from the ARS quote, so the checks below can tell the
    // spoken limit from the quote's own values.
    pet->workspace.limit_price = std::pair{std::string("USD"), number("7.25")};
    EXPECT_FALSE(pet->simulation_quote()) << "a limit without the form's instrument";
    pet->workspace.form_key = pet->book.selected;
    auto quote = pet->simulation_quote();
    ASSERT_TRUE(quote);
    EXPECT_EQ(quote->currency, "USD");
    EXPECT_EQ(quote->buy, number("7.25"));
    EXPECT_EQ(quote->sell, number("7.25"));
    EXPECT_EQ(quote->price, number("6.4")) << "the last price stays";
    pet->tray_state.practice = false;
    EXPECT_FALSE(pet->simulation_quote()) << "a real order never takes a spoken price";
}

// The camera simulation's start on the practice page of a crypto quote.
struct Gestures : Buying {
    // Practice stays on here, unlike in most of the purchase tests. Because SetUp is virtual, the
    // calls inside the case loop below also run this version, crypto quote included.
    void SetUp() override {
        Buying::SetUp();
        watcher::Quote coin;
        coin.symbol = "BTC";
        coin.market = "Cripto";
        coin.currency = "ARS";
        coin.buy = number("100");
        coin.sell = number("99");
        pet->quotes = {coin};
        pet->book.selected = "BTC";
        act(Action::Simulate{true});
    }
};

// Totals are checked against a cent. At the coin's buy price of 100, a quantity of 0,000001 comes
// to 0.0001 and is refused. At a price of 0.000001 even 1.000 units make only 0.001, so an empty
// entry has no quantity to fall back on.
TEST_F(Gestures, StartChecksTheQuoteTheQuantityAndTheTotalFirst) {
    struct Case {
        std::string_view name;
        std::string typed;
        std::function<void(Pet&)> change;
        std::string_view notice;
        bool opens = false;
    };
    const Case cases[] = {
        {"no quote", "1", [](Pet& p) { p.quotes.clear(); }, "Falta una cotización para esta operación."},
        {"tracking paused", "1", [](Pet& p) { p.tray_state.paused = true; },
         "Falta una cotización para esta operación."},
        {"sell side without a price", "1",
         [](Pet& p) {
             // The buy price of 100 is still there, so the notice shows that the price is picked
             // by side.
             p.quotes[0].sell.reset();
             p.workspace.side = false;
         },
         "Falta una cotización para esta operación."},
        {"not a number", "abc", [](Pet&) {}, "Ingresá de 0,000001 a 1.000 con hasta 6 decimales."},
        {"seven decimals", "0,0000001", [](Pet&) {}, "Ingresá de 0,000001 a 1.000 con hasta 6 decimales."},
        {"above a thousand", "1000,5", [](Pet&) {}, "Ingresá de 0,000001 a 1.000 con hasta 6 decimales."},
        {"empty entry, price too small", " ", [](Pet& p) { p.quotes[0].buy = number("0.000001"); },
         "Con ese precio, ni 1.000 unidades alcanzan un centavo."},
        {"total below a cent", "0,000001", [](Pet&) {}, "El total tiene que ser de al menos ARS 0,01."},
        {"a currency the overlay cannot show", "1", [](Pet& p) { p.quotes[0].currency = "EUR"; },
         "Moneda no disponible."},
        {"a symbol with a NUL", "1",
         [](Pet& p) {
             // The length is given because a string built from the literal alone would stop at the
             // NUL. Changing the symbol can change the quote's key, so the selection is set again;
             // otherwise the case could end at the missing quote instead.
             p.quotes[0].symbol = std::string("B\0C", 3);
             p.book.selected = p.quotes[0].key();
         },
         "Símbolo inválido."},
        {"everything fine: the overlay opens", "1", [](Pet&) {}, "", true},
        {"empty entry takes the least quantity", "", [](Pet&) {}, "", true},
        {"another overlay is open: nothing opens", "1",
         [](Pet&) { pet_alert_camera(true, std::string(native::gesture::script_source()).c_str(), "", true); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        type(c.typed);
        c.change(*pet);
        act(Action::StartGestures{});
        EXPECT_EQ(pet->workspace.message, c.notice);
        EXPECT_EQ(bool(pet->workspace.gesture), c.opens) << "without an overlay nothing may block the panel";
        // The overlay is not part of the Pet, so it is closed by hand after each case. Left open,
        // it would make the next case behave like the last one in the table, where nothing opens.
        pet_alert_camera(false, "", "", true);
        TearDown();
    }
}

// The fixture leaves the panel open, so the toggle closes it first. The `false` asks for a sell,
// and the side is checked to have followed.
TEST_F(Gestures, TradeFromTheMenuOpensThePanelAndTriesTheCamera) {
    act(Action::TogglePanel{});
    ASSERT_FALSE(pet->panel_open);
    act(Action::GestureTrade{false});
    EXPECT_TRUE(pet->panel_open);
    EXPECT_EQ(pet->page, PanelPage::Simulation);
    EXPECT_FALSE(pet->workspace.side);
    EXPECT_TRUE(pet->workspace.message.empty());
    EXPECT_TRUE(pet->workspace.gesture);
}

// Ages are measured back from the fixed `wall`, and both ends count as valid: 0 ms and exactly 96
// hours are used, one millisecond beyond either end is not. A rate of zero is refused however
// fresh it is.
TEST_F(Gestures, RateIsTheLiveMepOnlyUpToFourDaysOld) {
    struct Case {
        std::string_view name;
        std::string_view sell;
        std::chrono::milliseconds age;
        bool used;
    };
    const Case cases[] = {
        {"fresh", "1200", 0ms, true},
        {"exactly 96 hours old", "1200", prices::max_mep_age, true},
        {"a millisecond older", "1200", prices::max_mep_age + 1ms, false},
        {"stamped in the future", "1200", -1ms, false},
        {"zero price", "0", 0ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pet->prices.mep = prices::Mep{number(c.sell), wall - c.age};
        EXPECT_EQ(pet->gesture_rate().has_value(), c.used);
    }
    pet->prices.mep.reset();
    EXPECT_FALSE(pet->gesture_rate());
}

} // namespace
