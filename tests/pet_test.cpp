/*
 * Drives a Pet in an offscreen window through actions, key presses, native events and ticks, and
 * checks the page, tray state, book and files that result. A test calls start() first, since
 * act(), press(), tick() and settle_saves() use the window and Pet it makes. Queued events and
 * timers take effect in tick(), which reads two clocks that the test moves by hand. Saves run on a
 * writer thread, so a test waits with finish_saves() before it reads the disk, and with
 * settle_saves() when Pet must also learn the outcome. Simulating and FavouritesReport extend the
 * fixture to begin on their own page with the state it needs.
 */
#include "src/main.h"
#include "platform/files/writer.h"
#include "tests/quiet_desktop.h"
#include "tests/watcher_stand_in.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include "native/event_queue.h"
#include "tests/full_folder.h"
#include "tests/own_home.h"
#include "tests/platform/watched_writes.h"
#include "tests/quotes.h"

namespace {

// Static, so the address handed to Pet as its view stays valid across the restarts some tests
// make.
int quiet_view = 0; // stands for the native window

using namespace std::chrono_literals;

// A Pet in a real (offscreen) window, with its own folders and clocks the test steps.
struct PetFixture : testing::Test {
    // Made in SetUp and removed in TearDown. Tests that block or fill the configuration folder
    // build their paths below it, and do so before start() when no save may land.
    std::filesystem::path home;
    // Timers such as the pending click, the retry of a save and the finished page run on this
    // clock. It moves when a test adds to it, so a test can stand exactly on a limit.
    std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::time_point{} + 1000h;
    // Drives the market session, apart from steady: moving one clock leaves the other still. A
    // fixed instant makes the session the same on each run.
    zones::Instant wall = zones::from_unix(1'790'000'000);
    ui::App& app = ui::App::for_testing();
    // Not owned here. It is null until start(), and a second start() points it at a new window.
    ui::Window* window = nullptr;
    // Empty until start() hands it to keep_commands, and sent() reads it without checking, so a
    // test must start a Pet before asking what was sent.
    std::optional<runtime::Receiver<watcher::Command>> commands; // what Pet sent the watcher
    // Tests reset it to play the end of the app, which can hand a last save to the writer.
    std::unique_ptr<Pet> pet;

    void SetUp() override { home = own_home("wez-pet"); }
    // Pet goes first because its end can still hand over a save, which needs its folder in place.
    void TearDown() override {
        pet.reset();
        remove_home(home);
    }

    // Assigning to pet would destroy an earlier Pet only after the new one was made, so tests that
    // restart reset pet first.
    Pet& start(std::vector<std::string> arguments = {"wez-pet"}) {
        window = &app.open_window(ui::WindowOptions{});
        // The lambdas capture the fixture and read the members at each call, so changing steady or
        // wall moves time for a Pet that is already running.
        PetClocks clocks{.steady = [this] { return steady; }, .wall = [this] { return wall; }};
        // With main_loop off the tests step Pet themselves through tick(), so nothing timed
        // happens between two lines of a test.
        pet = Pet::make(*window, PetStart{.arguments = std::move(arguments),
                                          .clocks = clocks,
                                          .main_loop = false,
                                          .native = quiet_desktop(),
                                          .view = &quiet_view,
                                          .start_watcher = keep_commands(commands)});
        return *pet;
    }
    void act(const Action& a) { pet->action(a, *window); }
    // Takes the commands out of the channel, so a second call returns just the newer ones. Tests
    // call it once and drop the result to be rid of what the start sent.
    std::vector<watcher::Command> sent() {
        std::vector<watcher::Command> all;
        while (auto command = commands->try_receive()) all.push_back(std::move(*command));
        return all;
    }
    // Returns the period until the next tick: 20 while the mascot is visible and 200 while it is
    // hidden.
    std::uint64_t tick() { return pet->tick(*window); }
    // Lets the writer thread write what was handed over, and Pet take in what it tells.
    void settle_saves() {
        // The wait comes first: take_saves can tell Pet about a save only when the writer has
        // finished with it.
        files::finish_saves();
        pet->take_saves(*window);
    }
    void press(std::string_view name, ui::Modifiers modifiers = {}) {
        ui::KeyEvent event{
            .key = std::string(name), .character = std::nullopt, .modifiers = modifiers, .repeat = false};
        // A name of one character pressed without control, command or alt also carries text, so
        // "a" types while control with "a" is a shortcut. "escape" and "space" are longer names
        // and carry none.
        if (text_field::characters(name) == 1 && !modifiers.control && !modifiers.command && !modifiers.alt)
            event.character = std::string(name);
        pet->root_key(event, *window);
    }
};

TEST_F(PetFixture, StartsClosedOnTheWatchlistInPracticeMode) {
    auto& p = start();
    EXPECT_FALSE(p.panel_open);
    EXPECT_EQ(p.page, PanelPage::Watchlist);
    EXPECT_EQ(p.tray_state.status, "Conectando a WEZ…");
    EXPECT_TRUE(p.tray_state.practice);
    EXPECT_TRUE(p.tray_state.visible);
    // The start itself counts as an asked round, so a Refresh right after it sends nothing.
    EXPECT_TRUE(p.refreshing);
    EXPECT_EQ(p.workspace.alert_origin, interactions::unset);
    EXPECT_EQ(p.workspace.metric_highlight, interactions::unset);
    EXPECT_EQ(p.tray_state.market, market_text(market::session(wall)));
}

TEST_F(PetFixture, ReleasingPetStopsTheNativeQueue) {
    start();
    // This event is left unread while Pet lives, and the next is emitted after Pet is gone. The 0
    // below means that neither is left in the queue.
    pet_emit(1, nullptr, 0);
    pet.reset();
    pet_emit(3, "después", 0);
    const char* text = nullptr;
    std::uint32_t value = 0;
    EXPECT_EQ(pet_voice_next(&text, &value), 0);
}

TEST_F(PetFixture, WatcherGetsTheBookSymbolsAtStart) {
    auto& p = start();
    auto first = sent();
    // One command exactly: although refreshing is already true, the start sends the symbols and no
    // Refresh beside them. The assert also guards the index below.
    ASSERT_EQ(first.size(), 1u);
    auto* symbols = std::get_if<watcher::Command::Symbols>(&first[0].v);
    ASSERT_TRUE(symbols);
    EXPECT_EQ(symbols->symbols, p.book.symbols(std::nullopt));
}

TEST_F(PetFixture, RefreshIsAskedOnceUntilTheRoundAnswers) {
    auto& p = start();
    sent();
    act(Action::Refresh{});
    EXPECT_TRUE(sent().empty()) << "a round is already requested at start";
    // Plays the answer of the round by clearing the flag. The first Refresh then sets it again,
    // which is why the second sends nothing.
    p.refreshing = false;
    act(Action::Refresh{});
    act(Action::Refresh{});
    auto commands_ = sent();
    ASSERT_EQ(commands_.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<watcher::Command::Refresh>(commands_[0].v));
}

TEST_F(PetFixture, PausingTellsTheWatcher) {
    start();
    sent();
    act(Action::TogglePause{});
    act(Action::TogglePause{});
    auto commands_ = sent();
    // Two commands and no more: resuming marks a round as asked, but Pause with false is the whole
    // message to the watcher.
    ASSERT_EQ(commands_.size(), 2u);
    EXPECT_TRUE(std::get<watcher::Command::Pause>(commands_[0].v).paused);
    EXPECT_FALSE(std::get<watcher::Command::Pause>(commands_[1].v).paused);
}

TEST(PetStart, DemoSwitchReadsOnlyItsTwoSpellings) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<bool> expected;
    };
    // True stands for buying and false for selling. The first valid switch wins, so sell followed
    // by buy gives false. Case counts, and a switch with no value or an empty one gives nothing.
    const Case cases[] = {
        {{"wez-pet", "--demo-alert=buy"}, true},
        {{"wez-pet", "--demo-alert=sell"}, false},
        {{"wez-pet", "--demo-alert=sell", "--demo-alert=buy"}, false},
        {{"wez-pet", "--demo-alert=BUY"}, std::nullopt},
        {{"wez-pet", "--demo-alert"}, std::nullopt},
        {{"wez-pet", "--demo-alert="}, std::nullopt},
        {{"wez-pet"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        EXPECT_EQ(demo_switch(c.arguments), c.expected);
    }
}

TEST_F(PetFixture, DemoSwitchOpensTheAlertsPageOnTheFirstTick) {
    auto& p = start({"wez-pet", "--demo-alert=buy"});
    // The start just keeps the arguments' wish; the demo itself begins in the first tick.
    EXPECT_FALSE(p.demo);
    tick();
    ASSERT_TRUE(p.demo);
    EXPECT_TRUE(p.demo->side);
    EXPECT_TRUE(p.panel_open);
    EXPECT_EQ(p.page, PanelPage::Alerts);
}

TEST(PetStart, NotificationResponsesOpenTheirPage) {
    // The function maps an identifier to an action without a Pet, so no fixture is needed. An
    // activity notice and a connection notice share the activity page.
    EXPECT_TRUE(notification_action("wez-alert").is<Action::OpenAlerts>());
    EXPECT_TRUE(notification_action("wez-activity").is<Action::OpenActivity>());
    EXPECT_TRUE(notification_action("wez-connection").is<Action::OpenActivity>());
    EXPECT_TRUE(notification_action("wez-hot-key").is<Action::OpenWatchlist>());
}

TEST_F(PetFixture, ConfirmingPurchaseIgnoresEveryActionQuittingIncluded) {
    auto& p = start();
    p.purchase.stage = purchase::Stage{purchase::Stage::Confirming{}};
    // The pending click is the probe. An action that is let through cancels it, so a deadline
    // still set shows that the action was stopped at the guard. This matters for Quit, which
    // leaves no other trace that the test could read.
    p.click_deadline = steady + 1s;
    for (const Action& a : {Action(Action::OpenAlerts{}), Action(Action::TogglePanel{}), Action(Action::Quit{}),
                            Action(Action::ToggleVisible{}), Action(Action::TogglePause{})}) {
        act(a);
        EXPECT_TRUE(p.click_deadline.has_value()) << "a guarded action leaves the pending click";
    }
    EXPECT_FALSE(p.panel_open);
    EXPECT_TRUE(p.tray_state.visible);
    EXPECT_FALSE(p.tray_state.paused);
}

TEST_F(PetFixture, ConfirmingFavouritesIgnoresAllButQuitting) {
    auto& p = start();
    p.favorite_sync.confirming = true;
    p.click_deadline = steady + 1s;
    act(Action::OpenWatchlist{});
    // Practice starts on, so a request that got past the guard would show as a change here.
    act(Action::SetPractice{false});
    EXPECT_FALSE(p.panel_open);
    EXPECT_TRUE(p.tray_state.practice);
    EXPECT_TRUE(p.click_deadline.has_value());
    act(Action::Quit{});
    EXPECT_FALSE(p.click_deadline.has_value()) << "quitting passed the guard";
}

TEST_F(PetFixture, AnyActionCancelsThePendingClick) {
    auto& p = start();
    p.click_deadline = steady + 1s;
    // The mark of a double press belongs to the same pending click, so both must go together or
    // the next click would start from a stale one.
    p.double_press = true;
    act(Action::Favorite{FavoriteAction::Review, 0}); // dropped off its page, still cancels
    EXPECT_FALSE(p.click_deadline);
    EXPECT_FALSE(p.double_press);
}

TEST_F(PetFixture, DemoEndsOnActionsOutsideItsSet) {
    auto& p = start();
    // Starting a demo is itself an action, yet it must not end the demo it has just made.
    act(Action::DemoAlert{true});
    ASSERT_TRUE(p.demo);
    act(Action::SetTheme{tray::Theme::Dark});
    act(Action::ToggleReduceMotion{});
    EXPECT_TRUE(p.demo) << "theme and reduced motion keep the demo";
    act(Action::TogglePanel{});
    EXPECT_FALSE(p.demo);
    // A new demo is needed because TogglePanel ended the first. A favourites action has to end it
    // too, even with no favourites page open.
    act(Action::DemoAlert{false});
    act(Action::Favorite{FavoriteAction::Open, 0});
    EXPECT_FALSE(p.demo);
}

TEST_F(PetFixture, DemoStepsAndQuantity) {
    auto& p = start();
    // The demo walks through steps: 0 at the start, 1 for the quantity, 2 for the review and 3
    // once confirmed. DemoToggle goes from 0 to 1, and from 3 back to 0.
    act(Action::DemoAlert{true});
    act(Action::DemoQuantity{5});
    EXPECT_EQ(p.demo->quantity, 10) << "no quantity change at step 0";
    act(Action::DemoToggle{});
    EXPECT_EQ(p.demo->step, 1);
    // Set by hand to a value inside the range, so that both of the next changes overshoot a limit.
    p.demo->quantity = 50;
    // The quantity is held between 1 and 100: 50 - 200 is -150 and becomes 1, then 1 + 200 is 201
    // and becomes 100.
    act(Action::DemoQuantity{-200});
    EXPECT_EQ(p.demo->quantity, 1);
    act(Action::DemoQuantity{200});
    EXPECT_EQ(p.demo->quantity, 100);
    act(Action::DemoConfirm{});
    EXPECT_EQ(p.demo->step, 1) << "confirming needs the review";
    act(Action::DemoReview{false});
    EXPECT_EQ(p.demo->step, 2);
    EXPECT_FALSE(p.demo->review_buy);
    act(Action::DemoConfirm{});
    EXPECT_EQ(p.demo->step, 3);
    ASSERT_TRUE(p.reaction);
    EXPECT_EQ(p.reaction->first, mascot::mood::heart);
    act(Action::DemoToggle{});
    EXPECT_EQ(p.demo->step, 0);
}

TEST_F(PetFixture, TogglePanelOpensOnUnreadActivityAndClearsTheCount) {
    auto& p = start();
    // Unread activity decides where the panel opens, and opening there counts as reading it.
    p.tray_state.unread = 3;
    act(Action::TogglePanel{});
    EXPECT_TRUE(p.panel_open);
    EXPECT_EQ(p.page, PanelPage::Activity);
    EXPECT_EQ(p.tray_state.unread, 0u);
    act(Action::TogglePanel{});
    EXPECT_FALSE(p.panel_open);
    EXPECT_EQ(p.page, PanelPage::Activity) << "closing keeps the activity page";
    // The unread count is now zero, so the bubble of a reached alert decides instead. With neither
    // waiting, the panel opens on the watchlist.
    p.workspace.alert_bubble = "BTC llegó a 100";
    act(Action::TogglePanel{});
    EXPECT_EQ(p.page, PanelPage::Alerts);
    act(Action::OpenChat{});
    EXPECT_FALSE(p.workspace.alert_bubble) << "leaving the alerts page drops the bubble";
    act(Action::TogglePanel{});
    EXPECT_EQ(p.page, PanelPage::Watchlist) << "closing elsewhere returns to the watchlist";
}

TEST_F(PetFixture, NavigateResetsTheTransientStateEvenOnTheSamePage) {
    auto& p = start();
    act(Action::OpenChat{});
    auto& ws = p.workspace;
    ws.input = "hola";
    ws.message = "aviso";
    ws.stash = "x";
    ws.form_key = "BTC";
    // Each of these would show over or alter the next page if it outlived the navigation.
    ws.adding = ws.period_menu = ws.metric_menu = ws.picker = ws.select_all = true;
    ws.draft = {"BTC"};
    p.purchase.quantity = decimal::Decimal(3);
    // Chat is already the page shown. Were navigate to return early for the same page, the old
    // text and menus would stay.
    p.navigate(PanelPage::Chat);
    EXPECT_EQ(ws.input, "");
    EXPECT_EQ(ws.message, "");
    EXPECT_EQ(ws.stash, "");
    EXPECT_FALSE(ws.form_key);
    EXPECT_FALSE(ws.adding || ws.period_menu || ws.metric_menu || ws.picker || ws.select_all);
    EXPECT_EQ(ws.draft, std::vector<std::string>{"BTC"}) << "the draft list survives";
    EXPECT_FALSE(p.purchase.quantity);
}

TEST_F(PetFixture, BackByPage) {
    struct Case {
        PanelPage from;
        PanelPage to;
    };
    // SimulationReview goes back one step, to the quantity, while SimulationConfirmed leaves the
    // simulation because there is nothing left to edit.
    const Case cases[] = {
        {PanelPage::Chat, PanelPage::Alerts},
        {PanelPage::AlertForm, PanelPage::Alerts},
        {PanelPage::ListEditor, PanelPage::Watchlist},
        {PanelPage::Simulation, PanelPage::Watchlist},
        {PanelPage::SimulationReview, PanelPage::Simulation},
        {PanelPage::SimulationConfirmed, PanelPage::Watchlist},
        {PanelPage::Activity, PanelPage::Watchlist},
    };
    auto& p = start();
    act(Action::OpenWatchlist{});
    for (auto c : cases) {
        SCOPED_TRACE(static_cast<int>(c.from));
        // Set directly, with no opening action before it. AlertForm therefore leads to Alerts
        // here, while a form opened through NewAlert returns to the page it was opened from.
        p.page = c.from;
        act(Action::Back{});
        EXPECT_EQ(p.page, c.to);
    }
}

TEST_F(PetFixture, BackFromTheSimulationGivesAFixedQuantityBackFirst) {
    auto& p = start();
    act(Action::OpenWatchlist{});
    act(Action::Simulate{true});
    ASSERT_EQ(p.page, PanelPage::Simulation);
    EXPECT_EQ(p.workspace.input, "1");
    // The suggested quantity is selected so that the first key typed replaces it, rather than
    // being added behind the 1.
    EXPECT_TRUE(p.workspace.select_all);
    // A fixed quantity stands in for the entry. The first Back moves 7 into the entry and stays on
    // the page, so it can be edited; with nothing fixed any more, the second Back leaves.
    p.purchase.quantity = decimal::Decimal(7);
    act(Action::Back{});
    EXPECT_EQ(p.page, PanelPage::Simulation);
    EXPECT_EQ(p.workspace.input, "7");
    act(Action::Back{});
    EXPECT_EQ(p.page, PanelPage::Watchlist);
}

TEST_F(PetFixture, AlertFormReturnsToWhereItWasOpened) {
    auto& p = start();
    act(Action::OpenWatchlist{});
    act(Action::NewAlert{});
    EXPECT_EQ(p.page, PanelPage::AlertForm);
    EXPECT_TRUE(p.workspace.alert_above);
    act(Action::Back{});
    EXPECT_EQ(p.page, PanelPage::Watchlist);
    act(Action::OpenAlerts{});
    act(Action::NewAlert{});
    // The picker uses the same entry for its search, so the form's text is put aside on the way in
    // and restored on the way back. Without that, looking for an instrument would lose the target.
    p.workspace.input = "100";
    act(Action::PickAlertInstrument{});
    EXPECT_EQ(p.page, PanelPage::AlertPicker);
    EXPECT_EQ(p.workspace.input, "");
    act(Action::Back{});
    EXPECT_EQ(p.page, PanelPage::AlertForm);
    EXPECT_EQ(p.workspace.input, "100") << "the picker hands the target back";
    // The detour through the picker must not replace the remembered origin: the form still returns
    // to the alerts page.
    act(Action::Back{});
    EXPECT_EQ(p.page, PanelPage::Alerts);
}

TEST_F(PetFixture, PracticeAndPauseLeaveTheSimulationPages) {
    auto& p = start();
    act(Action::OpenWatchlist{});
    act(Action::Simulate{false});
    ASSERT_EQ(p.page, PanelPage::Simulation);
    // Practice is already on, so this changes nothing. The switch to off below is a real change,
    // and the open simulation cannot go on without practice.
    act(Action::SetPractice{true});
    EXPECT_EQ(p.page, PanelPage::Simulation) << "unchanged practice keeps the page";
    act(Action::SetPractice{false});
    EXPECT_EQ(p.page, PanelPage::Watchlist);
    // With practice off a simulation is refused with a notice, and the page does not move.
    act(Action::Simulate{false});
    EXPECT_EQ(p.workspace.message, "Desactivá el envío de órdenes para calcular una venta.");
    EXPECT_EQ(p.page, PanelPage::Watchlist);
    act(Action::SetPractice{true});
    act(Action::Simulate{true});
    // Pausing also gives up the round that was asked for, so resuming has to ask again instead of
    // waiting for an answer.
    act(Action::TogglePause{});
    EXPECT_TRUE(p.tray_state.paused);
    EXPECT_FALSE(p.refreshing);
    EXPECT_EQ(p.page, PanelPage::Watchlist);
    act(Action::Refresh{});
    EXPECT_FALSE(p.refreshing) << "no refresh while paused";
    act(Action::TogglePause{});
    EXPECT_TRUE(p.refreshing) << "resuming asks for a round";
}

TEST_F(PetFixture, GestureTradeNeedsPracticeAndTracking) {
    auto& p = start();
    act(Action::SetPractice{false});
    act(Action::GestureTrade{true});
    // The closed panel is the sign that the gesture was refused. It must stay closed with practice
    // off, and again below with practice on but tracking paused.
    EXPECT_FALSE(p.panel_open);
    act(Action::SetPractice{true});
    act(Action::TogglePause{});
    act(Action::GestureTrade{true});
    EXPECT_FALSE(p.panel_open);
    act(Action::TogglePause{});
    act(Action::GestureTrade{true});
    EXPECT_TRUE(p.panel_open);
    EXPECT_EQ(p.page, PanelPage::Simulation);
    // A missing quote does not stop the page from opening; the notice says why there is nothing to
    // calculate.
    EXPECT_EQ(p.workspace.message, "Falta una cotización para esta operación.");
}

TEST_F(PetFixture, VisibilityDockAndReducedMotion) {
    auto& p = start();
    act(Action::OpenWatchlist{});
    act(Action::ToggleVisible{});
    EXPECT_FALSE(p.tray_state.visible);
    EXPECT_FALSE(p.panel_open);
    EXPECT_EQ(tick(), 200u);
    // Docking brings a hidden mascot back, since a place chosen for something invisible could not
    // be seen. The panel that hiding closed is not needed for it.
    act(Action::Dock{1});
    EXPECT_TRUE(p.tray_state.visible);
    EXPECT_EQ(p.tray_state.dock, 1);
    EXPECT_EQ(tick(), 20u);
    // Read first, because the starting value is not fixed by the test; what counts is that it
    // flips.
    bool before = p.tray_state.reduce_motion;
    act(Action::ToggleReduceMotion{});
    EXPECT_NE(p.tray_state.reduce_motion, before);
    // The setting lives in the tray state, the desktop and the app. They must agree, or one part
    // would keep moving after motion was reduced.
    EXPECT_EQ(p.desktop.reduce_motion, p.tray_state.reduce_motion);
    EXPECT_EQ(app.reduce_motion(), p.tray_state.reduce_motion);
}

TEST_F(PetFixture, SettingsAreKeptInTheBook) {
    auto& p = start();
    act(Action::SetTheme{tray::Theme::Dark});
    act(Action::TogglePeriodMenu{});
    EXPECT_TRUE(p.workspace.period_menu);
    act(Action::SetRange{history::Range::Week});
    act(Action::SetCurrency{true});
    act(Action::ToggleDividends{});
    EXPECT_FALSE(p.workspace.period_menu);
    settle_saves();
    EXPECT_EQ(p.workspace.message, "");
    // A fresh load reads the file, so these checks show what a restart would find and not what Pet
    // holds in memory.
    auto saved = book::Book::load();
    EXPECT_EQ(saved.theme, tray::Theme::Dark);
    EXPECT_EQ(saved.range, history::Range::Week);
    EXPECT_TRUE(saved.usd);
    EXPECT_EQ(saved.dividends, p.book.dividends);
    EXPECT_EQ(p.tray_state.theme, tray::Theme::Dark);
}

TEST_F(PetFixture, StartsWithThePriceHistoryOfTheCache) {
    // The history keeps samples by the real clock, whatever Pet's own clocks say.
    const auto hour_ago = zones::unix_seconds(zones::now()) - 3'600;
    auto file = history::cache_path("history.json");
    ASSERT_TRUE(file);
    // Written before start(), as Pet reads the cache when it is made. Doubled braces print as
    // single ones: with 1000 for hour_ago the text is {"BTC":[[1000,"1500.5"]]}. The price is a
    // string so that it is parsed as an exact decimal.
    ASSERT_TRUE(history::write_cache(*file, fmt::format(R"({{"BTC":[[{},"1500.5"]]}})", hour_ago)));
    auto& p = start();
    const std::vector<history::Sample> stored{{hour_ago, *decimal::Decimal::parse("1500.5")}};
    EXPECT_EQ(p.history.samples["BTC"], stored);
}

// One change of each setting the panel saves: the theme, the currency, the period, the
// dividends and the selected row, each away from the default.
std::vector<std::pair<std::string_view, Action>> setting_changes() {
    // The names serve as trace labels. Row 1 is the second row of the default list, ETH, while the
    // default selection is BTC.
    return {
        {"theme", Action::SetTheme{tray::Theme::Dark}},
        {"currency", Action::SetCurrency{true}},
        {"period", Action::SetRange{history::Range::Week}},
        {"dividends", Action::ToggleDividends{}},
        {"selected row", Action::SelectRow{1}},
    };
}

// On a full disk every change of a setting, a toggle, the selection or the rules says, as soon as
// the writer thread has tried it, that it was not saved; the change stays in memory while the
// file keeps what was saved, and the first save once there is room again writes them all.
TEST_F(PetFixture, ChangesThatCannotBeSavedSaySoAndTheNextSaveWritesThem) {
    FullFolder full(home / "config");
    // Filling a folder needs a small file system of its own; where that cannot be mounted the case
    // is skipped, not failed.
    if (!full.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    book::Book saved;
    saved.alerts = {book::Rule{.key = "BTC", .target = decimal::Decimal(100)}};
    // Has to reach the disk before the folder is filled: it is the book that Pet loads and the one
    // the file must still hold after each failure.
    ASSERT_TRUE(saved.save());
    full.fill();
    auto& p = start();
    act(Action::OpenWatchlist{});
    auto changes = setting_changes();
    // Uses the rule saved above, so the removal is a real change to the book.
    changes.emplace_back("rule removed", Action::RemoveAlert{0});
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Cleared in each round, so the notice found afterwards comes from this change and not
        // from the one before it.
        p.workspace.message.clear();
        act(change);
        settle_saves();
        EXPECT_EQ(p.workspace.message, "No pude guardar los cambios.");
        EXPECT_EQ(book::Book::load(), saved) << "the file keeps what was saved";
    }
    // The failed changes add up in memory: after six of them the book differs from the file in
    // theme, currency, period, dividends, selection and rules.
    EXPECT_EQ(p.book.theme, tray::Theme::Dark);
    EXPECT_TRUE(p.book.usd);
    EXPECT_EQ(p.book.range, history::Range::Week);
    EXPECT_FALSE(p.book.dividends);
    EXPECT_EQ(p.book.selected, "ETH");
    EXPECT_TRUE(p.book.alerts.empty());

    full.make_room();
    p.workspace.message.clear();
    // A save writes the whole book, so this one change carries the six earlier ones to the disk
    // with it.
    act(Action::SetTheme{tray::Theme::Light});
    settle_saves();
    EXPECT_EQ(p.workspace.message, "");
    EXPECT_EQ(book::Book::load(), p.book);
}

// A configuration folder that cannot be written, whoever runs the test (root too): a file stands
// where the folder goes, so every save into it fails until the file is taken away.
struct BlockedFolder {
    std::filesystem::path folder;
    // Makes the parent folders and then an empty file under the folder's own name. The folder must
    // not exist yet, because a directory cannot be opened for writing; tests that go round more
    // than once remove it first.
    explicit BlockedFolder(std::filesystem::path where) : folder(std::move(where)) {
        std::filesystem::create_directories(folder.parent_path());
        std::FILE* file = std::fopen(folder.c_str(), "w");
        std::fclose(file);
    }
    // Takes just the file away. It is not done on destruction, so a test calls it at the moment
    // when saves should begin to work.
    void unblock() const { std::filesystem::remove(folder); }
};

// Each kind of setting whose save failed stays shown, with the notice, and is written as soon
// as it can be, so that after the room returns and after a restart the app shows what it
// showed: the book's settings by the next retry, the mascot's place too, told once.
TEST_F(PetFixture, ASettingThatCouldNotBeSavedIsWrittenOnceItCanBe) {
    const BlockedFolder blocked(home / "config/wez/desktop-pet");
    auto& p = start();
    act(Action::OpenWatchlist{});
    const auto changes = setting_changes();
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        p.workspace.message.clear();
        act(change);
        settle_saves();
        EXPECT_EQ(p.workspace.message, "No pude guardar los cambios.");
    }
    // A copy, as p.book lives in a Pet that is destroyed before the comparison after the restart.
    const book::Book shown = p.book;
    EXPECT_TRUE(shown.usd && !shown.dividends && shown.theme == tray::Theme::Dark);

    act(Action::Dock{0});
    // Waits for the writer without taking in the outcome, so it is left to the tick below to find
    // the failure and tell it.
    files::finish_saves();
    // The panel has to be closed for the next check to show that the tick opened it.
    if (p.panel_open) act(Action::TogglePanel{});
    tick();
    EXPECT_TRUE(p.panel_open) << "the failed save of the place opens the panel to tell it";
    EXPECT_EQ(p.workspace.message, "No pude guardar los cambios.");
    // A second failure of the same kind. The notice is cleared after it, so a repeated telling
    // would show.
    act(Action::Dock{1});
    files::finish_saves();
    p.workspace.message.clear();
    tick();
    EXPECT_EQ(p.workspace.message, "") << "told once";
    const auto shown_home = p.desktop.home;

    // Five seconds make the owed saves due again. They fail once more, and with no file to read
    // the load gives a default book.
    steady += 5s;
    tick();
    files::finish_saves();
    EXPECT_EQ(book::Book::load(), book::Book{}) << "nothing is written while the folder is blocked";
    blocked.unblock();
    // Put back by hand because it was cleared above; the successful retry has to remove it.
    p.workspace.message = "No pude guardar los cambios.";
    steady += 5s;
    // The tick hands the owed saves to the writer. settle_saves then waits for them and lets Pet
    // learn that they landed, which is what removes the notice.
    tick();
    settle_saves();
    EXPECT_EQ(book::Book::load(), shown) << "written once there is room";
    EXPECT_EQ(desktop::Home::load(), shown_home);
    EXPECT_EQ(p.workspace.message, "") << "the notice goes with what it told of";

    pet.reset();
    auto& again = start();
    EXPECT_EQ(again.book, shown);
    EXPECT_EQ(again.desktop.home, shown_home);
}

// A change that cannot be written before the app ends is handed to the writer as it ends,
// whether or not a tick took in its failure: a last save that succeeds leaves the disk with what
// the screen showed.
TEST_F(PetFixture, AnUnsavedSettingIsWrittenAtTheEnd) {
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "its failure taken in" : "its failure not taken in yet");
        // The round before left a saved book here with the currency already changed. It would hide
        // a failure, and its folder would stand in the way of the blocking file.
        std::filesystem::remove_all(home / "config/wez/desktop-pet");
        const BlockedFolder blocked(home / "config/wez/desktop-pet");
        auto& p = start();
        act(Action::SetCurrency{true});
        // The save has failed by now, but Pet does not know it until take_saves. The second round
        // skips that call and ends Pet in this state.
        files::finish_saves();
        if (told) {
            p.take_saves(*window);
            EXPECT_EQ(p.workspace.message, "No pude guardar los cambios.");
        }
        // Unblocked before the reset, since the last save is handed over while Pet is destroyed.
        // The writer still needs time, so the disk is read only after finish_saves.
        blocked.unblock();
        pet.reset();
        files::finish_saves();
        EXPECT_TRUE(book::Book::load().usd);
    }
}

// What a failed save left owed to the disk is written again five seconds after the failure,
// not sooner: the storage is not asked at every tick.
TEST_F(PetFixture, AnOwedChangeIsWrittenAgainFiveSecondsAfterItsSaveFailed) {
    const BlockedFolder blocked(home / "config/wez/desktop-pet");
    start();
    act(Action::SetCurrency{true});
    // The failure is taken in here, and the five seconds count from this moment on the steady
    // clock.
    settle_saves();
    blocked.unblock();
    // Covers seconds 1 to 4. Waiting for the writer in each round gives a retry made too early the
    // time to reach the disk and be noticed.
    for (int second = 1; second < 5; ++second) {
        steady += 1s;
        tick();
        files::finish_saves();
        EXPECT_FALSE(book::Book::load().usd) << "tried again after " << second << " s";
    }
    steady += 1s;
    tick();
    files::finish_saves();
    EXPECT_TRUE(book::Book::load().usd);
}

// The notice of a change that is not on disk stays for as long as it is not, over closing and
// opening the panel and over other pages, for a setting and for the mascot's place alike; it
// goes once the change is on disk.
TEST_F(PetFixture, TheUnsavedNoticeStaysUntilTheChangeIsOnDisk) {
    // The two are kept in different files, the book and the mascot's place, but owe the user the
    // same notice.
    const std::pair<std::string_view, Action> changes[] = {{"setting", Action::SetCurrency{true}},
                                                           {"place", Action::Dock{0}}};
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(home / "config/wez/desktop-pet");
        const BlockedFolder blocked(home / "config/wez/desktop-pet");
        auto& p = start();
        act(Action::OpenWatchlist{});
        act(change);
        settle_saves();
        EXPECT_TRUE(p.panel_open);
        // Two toggles close the panel and open it again, then two more actions change the page.
        // Navigation clears the message, so an unsaved change has to put its notice back each
        // time.
        for (const Action& next : {Action{Action::TogglePanel{}}, Action{Action::TogglePanel{}},
                                   Action{Action::OpenAlerts{}}, Action{Action::EditList{}}}) {
            act(next);
            EXPECT_EQ(p.workspace.message, "No pude guardar los cambios.") << "after action " << next.v.index();
        }
        blocked.unblock();
        steady += 5s;
        tick();
        settle_saves();
        EXPECT_EQ(p.workspace.message, "") << "on disk";
        // Ends this round's Pet before the next round removes its folder and starts another one.
        pet.reset();
    }
}

// While the folder stays unwritable, a failed save of the mascot's place is printed once, however
// often it is tried again, and once more when it lands.
TEST_F(PetFixture, AFailedSaveOfThePlaceIsPrintedOnceAndOnceMoreWhenItLands) {
    const BlockedFolder blocked(home / "config/wez/desktop-pet");
    start();
    // Capturing begins after the start, so what is printed there does not enter the counts.
    testing::internal::CaptureStderr();
    act(Action::Dock{0});
    settle_saves();
    // Three retries fail here, five seconds apart. Together with the first try that makes four
    // failures, of which one may be printed.
    for (int retry = 0; retry < 3; ++retry) {
        steady += 5s;
        tick();
        files::finish_saves();
    }
    blocked.unblock();
    steady += 5s;
    tick();
    files::finish_saves();
    const std::string printed = testing::internal::GetCapturedStderr();
    auto count = [&](std::string_view line) {
        // Counts occurrences by searching again from one character past each match.
        std::size_t found = 0;
        for (auto at = printed.find(line); at != std::string::npos; at = printed.find(line, at + 1)) ++found;
        return found;
    };
    EXPECT_EQ(count("Dock failed: "), 1u) << printed;
    // A retry has its own wording for a failure, and it must stay silent because the Dock action
    // has already told it.
    EXPECT_EQ(count("Failed to save pet position"), 0u) << printed;
    EXPECT_EQ(count("Saved pet position after an earlier failure\n"), 1u) << printed;
}

// A change of the rules' reached flags that cannot be saved is told on stderr only: the flag and
// the alert stay, and the panel shows no notice.
TEST_F(PetFixture, AReachedFlagThatCannotBeSavedIsToldOnStderrOnly) {
    const BlockedFolder blocked(home / "config/wez/desktop-pet");
    auto& p = start();
    // Placed in memory without a save, so the flag's own save is the first one to meet the blocked
    // folder.
    p.book.alerts = {book::Rule{.key = "BTC", .target = decimal::Decimal(100)}};
    testing::internal::CaptureStderr();
    // 120 is above the target of 100, so the rule becomes reached, its bubble is set and the
    // changed flag is handed to the writer.
    p.receive_prices({make_quote("BTC", {.price = "120"})}, false);
    settle_saves();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(printed.contains("Could not save alert state\n")) << printed;
    EXPECT_TRUE(p.book.alerts[0].reached);
    EXPECT_EQ(p.workspace.alert_bubble, "BTC · Precio ≥ 100,00 ARS");
    EXPECT_EQ(p.workspace.message, "");
}

// A new rule and an edited list count only once they are on disk: while the storage holds their
// save, the page stays where it is and the book shown is the saved one, and the same click again
// adds nothing; once the save is written, the page moves on with the book.
TEST_F(PetFixture, ANewRuleAndAnEditedListCountOnlyOnceOnDisk) {
    auto& p = start();
    act(Action::NewAlert{});
    p.workspace.input = "700";
    {
        // Stops the writer at its write, so the time between a click and its result can be looked
        // at. The block ends before settle_saves, which would otherwise wait for a write that is
        // still held.
        HeldWrites held;
        act(Action::SaveAlert{});
        // Without this wait the checks could run before the writer had picked up the save.
        held.wait_until_held();
        // The second click comes while the first save is under way and must be dropped, or the
        // rule would be added twice.
        act(Action::SaveAlert{});
        tick();
        EXPECT_EQ(p.page, PanelPage::AlertForm);
        EXPECT_TRUE(p.book.alerts.empty());
    }
    settle_saves();
    EXPECT_EQ(p.page, PanelPage::Alerts);
    ASSERT_EQ(p.book.alerts.size(), 1u) << "one rule for the two clicks";
    EXPECT_EQ(book::Book::load().alerts, p.book.alerts);

    act(Action::EditList{});
    p.workspace.draft = {"ETH"};
    {
        HeldWrites held;
        act(Action::SaveList{});
        held.wait_until_held();
        tick();
        EXPECT_EQ(p.page, PanelPage::ListEditor);
        // The list still equals the default one: the draft becomes the book's list when its save
        // lands, not at the click.
        EXPECT_EQ(p.book.keys, book::Book{}.keys);
    }
    settle_saves();
    EXPECT_EQ(p.page, PanelPage::Watchlist);
    EXPECT_EQ(p.book.keys, std::vector<std::string>{"ETH"});
    EXPECT_EQ(book::Book::load().keys, p.book.keys);
}

// A new rule whose save failed is given up, and the disk ends without it even where a later save,
// handed over before the failure came back, has carried it there.
TEST_F(PetFixture, AGivenUpRuleDoesNotStayOnDisk) {
    BlockedFolder blocked(home / "config/wez/desktop-pet");
    auto& p = start();
    act(Action::NewAlert{});
    p.workspace.input = "700";
    {
        HeldWrites held;
        act(Action::SaveAlert{});
        held.wait_until_held();
        act(Action::SetCurrency{true}); // its save holds the rule on its way
        held.let_one();                 // the rule's save fails
        // The rule's save must have failed before the folder is unblocked. A writer already held
        // at the second write shows that the first one is over.
        held.wait_until_held();
        blocked.unblock();
        held.let_one(); // the currency's save writes the rule
    }
    // The first call takes in the failure, upon which Pet gives up the rule and hands over a book
    // without it. The second call waits for that correcting save.
    settle_saves();
    settle_saves();
    EXPECT_EQ(p.workspace.message, "No pude guardar la alerta. Volvé a intentar.");
    EXPECT_TRUE(p.book.alerts.empty());
    const auto saved = book::Book::load();
    EXPECT_TRUE(saved.alerts.empty());
    // The correction removes the rule alone; the currency changed in between has to stay on the
    // disk.
    EXPECT_TRUE(saved.usd);
}

TEST_F(PetFixture, ListEditorCopiesTheSavedListAndSavesTheDraft) {
    auto& p = start();
    act(Action::EditList{});
    EXPECT_TRUE(p.panel_open);
    EXPECT_EQ(p.page, PanelPage::ListEditor);
    EXPECT_EQ(p.workspace.draft, p.book.keys);
    EXPECT_FALSE(p.workspace.adding);
    act(Action::AddSymbol{});
    EXPECT_TRUE(p.workspace.adding);
    // An empty list is refused before a save is tried, so the notice is there at once without
    // settle_saves.
    p.workspace.draft.clear();
    act(Action::SaveList{});
    EXPECT_EQ(p.workspace.message, "Elegí al menos un símbolo.");
    // A full key holds market, symbol, currency and asset type between colons, while a crypto
    // currency is just its symbol.
    p.workspace.draft = {"BTC", "NYSE:SPY:USD:ETF"};
    act(Action::SaveList{});
    settle_saves();
    EXPECT_EQ(p.page, PanelPage::Watchlist);
    EXPECT_EQ(p.book.keys, (std::vector<std::string>{"BTC", "NYSE:SPY:USD:ETF"}));
    EXPECT_EQ(book::Book::load().keys, p.book.keys);
    auto commands_ = sent();
    ASSERT_FALSE(commands_.empty());
    EXPECT_TRUE(std::holds_alternative<watcher::Command::Symbols>(commands_.back().v))
        << "the watcher follows the list";
}

// A list that cannot be written stays in the editor to be saved again, and the book, the file
// and the watcher keep the list that was saved.
TEST_F(PetFixture, AListThatCannotBeSavedStaysInTheEditor) {
    FullFolder full(home / "config");
    if (!full.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    full.fill();
    auto& p = start();
    act(Action::EditList{});
    // Drops the start's commands, so that the empty result below means the failed save sent no new
    // symbols.
    sent();
    const std::vector<std::string> edited{"BTC", "NYSE:SPY:USD:ETF"};
    p.workspace.draft = edited;
    act(Action::SaveList{});
    settle_saves();
    EXPECT_EQ(p.page, PanelPage::ListEditor);
    EXPECT_EQ(p.workspace.message, "No pude guardar la lista. Conservé tus cambios para que reintentes.");
    EXPECT_EQ(p.workspace.draft, edited);
    EXPECT_EQ(p.book, book::Book{});
    // Nothing was saved before the folder was filled, so the failed try must not leave a file
    // behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(*book::Book::path()));
    EXPECT_TRUE(sent().empty()) << "the watcher keeps the saved list";

    full.make_room();
    // The same click again, with no new typing: the draft was kept, so it is enough by itself.
    act(Action::SaveList{});
    settle_saves();
    EXPECT_EQ(p.page, PanelPage::Watchlist);
    EXPECT_EQ(book::Book::load().keys, edited);
}

TEST_F(PetFixture, ShortcutsByPage) {
    struct Case {
        std::string_view name;
        PanelPage page;
        std::string_view key;
        ui::Modifiers modifiers;
        PanelPage expected;
        bool open_after;
    };
    const ui::Modifiers control{.control = true};
    const ui::Modifiers command{.command = true};
    // Control and command both work as the shortcut key. Closing from activity keeps that page,
    // while closing from alerts returns to the watchlist, as it does with the panel toggle.
    const Case cases[] = {
        {"control f on the watchlist adds", PanelPage::Watchlist, "f", control, PanelPage::ListEditor, true},
        {"command f on the alerts page does nothing", PanelPage::Alerts, "f", command, PanelPage::Alerts, true},
        {"command k opens the chat", PanelPage::Alerts, "k", command, PanelPage::Chat, true},
        {"control k not on favourites", PanelPage::Favorites, "k", control, PanelPage::Favorites, true},
        {"control k not on the purchase", PanelPage::Purchase, "k", control, PanelPage::Purchase, true},
        {"escape on the watchlist closes", PanelPage::Watchlist, "escape", {}, PanelPage::Watchlist, false},
        {"escape on activity closes", PanelPage::Activity, "escape", {}, PanelPage::Activity, false},
        {"escape on alerts closes", PanelPage::Alerts, "escape", {}, PanelPage::Watchlist, false},
        {"escape on the simulation goes back", PanelPage::Simulation, "escape", {}, PanelPage::Watchlist, true},
        {"escape on the chat goes back", PanelPage::Chat, "escape", {}, PanelPage::Alerts, true},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opens the panel again after a case that closed it. The page is then set directly, so
        // that no opening action adds state of its own.
        act(Action::OpenWatchlist{});
        pet->page = c.page;
        press(c.key, c.modifiers);
        EXPECT_EQ(pet->page, c.expected);
        EXPECT_EQ(pet->panel_open, c.open_after);
        if (c.expected == PanelPage::ListEditor) {
            EXPECT_TRUE(pet->workspace.adding);
        }
    }
}

TEST_F(PetFixture, EscapeClosesAnOpenMenuFirst) {
    auto& p = start();
    act(Action::OpenWatchlist{});
    act(Action::TogglePeriodMenu{});
    // With no menu open, escape on the watchlist would close the panel, and on the alert form it
    // would go back. The menu has to take the key first.
    press("escape");
    EXPECT_FALSE(p.workspace.period_menu);
    EXPECT_TRUE(p.panel_open);
    act(Action::NewAlert{});
    act(Action::ToggleMetricMenu{});
    press("escape");
    EXPECT_FALSE(p.workspace.metric_menu);
    EXPECT_EQ(p.page, PanelPage::AlertForm);
}

TEST_F(PetFixture, CommandSSavesTheList) {
    auto& p = start();
    act(Action::EditList{});
    p.workspace.draft = {"BTC"};
    press("s", {.command = true});
    // The shortcut follows the same path as the save button, so the page moves on only when the
    // list is on the disk.
    settle_saves();
    EXPECT_EQ(p.page, PanelPage::Watchlist);
    EXPECT_EQ(p.book.keys, std::vector<std::string>{"BTC"});
}

TEST_F(PetFixture, TypingReachesTheEntryOnlyOnTextPages) {
    auto& p = start();
    press("a");
    EXPECT_EQ(p.workspace.input, "") << "closed panel";
    act(Action::OpenWatchlist{});
    press("a");
    EXPECT_EQ(p.workspace.input, "") << "the watchlist has no entry";
    act(Action::EditList{});
    press("a");
    press("b");
    // The entry of the list editor turns symbols into capitals, while the chat below keeps the
    // letters as typed.
    EXPECT_EQ(p.workspace.input, "AB");
    press("backspace");
    EXPECT_EQ(p.workspace.input, "A");
    act(Action::OpenChat{});
    for (auto k : {"h", "o", "l", "a"}) press(k);
    // Arrives as a named key without a character, so the entry has to turn the name into a space
    // itself.
    press("space");
    for (auto k : {"m", "u", "n", "d", "o", "!"}) press(k);
    EXPECT_EQ(p.workspace.input, "hola mundo!");
    // Moves back over one word, to just before "mundo!". Delete with command then removes
    // everything from there to the end, which leaves "hola " with its space.
    press("left", {.alt = true});
    press("delete", {.command = true});
    EXPECT_EQ(p.workspace.input, "hola ");
}

TEST_F(PetFixture, EnterByPage) {
    auto& p = start();
    act(Action::OpenWatchlist{});
    act(Action::Simulate{true});
    // Enter does what the page's main button does: it asks for the review here, and picks an
    // instrument in the picker below. Neither can succeed, so the notice tells which one ran.
    press("enter");
    EXPECT_EQ(p.workspace.message, "Revisá la cantidad y el precio disponible.") << "no quote to estimate";
    act(Action::NewAlert{});
    act(Action::PickAlertInstrument{});
    press("enter");
    EXPECT_EQ(p.workspace.message, "Elegí un instrumento de la lista.");
}

TEST_F(PetFixture, PastedTextAndCopiedSelectionGoThroughTheClipboard) {
    auto& p = start();
    act(Action::EditList{});
    // Spaces around the text and small letters show that pasting cleans the text up just as typing
    // in this editor does.
    window->write_clipboard("  nvda ");
    press("v", {.control = true});
    EXPECT_EQ(p.workspace.input, "NVDA");
    press("a", {.control = true});
    // Cutting works on the selection made by the key before it, and has to fill the clipboard as
    // well as empty the entry.
    press("x", {.control = true});
    EXPECT_EQ(p.workspace.input, "");
    EXPECT_EQ(window->read_clipboard(), "NVDA");
}

TEST_F(PetFixture, RunningGestureSwallowsKeysAndEscapeEndsIt) {
    auto& p = start();
    act(Action::EditList{});
    // Set by hand to play a gesture in progress. While it runs, keys must not alter the entry
    // behind it, and escape ends the gesture without also leaving the page.
    p.workspace.gesture = interactions::GestureQuote{"BTC", "USD", decimal::Decimal(1), true};
    press("a");
    EXPECT_EQ(p.workspace.input, "");
    EXPECT_TRUE(p.workspace.gesture);
    press("escape");
    EXPECT_FALSE(p.workspace.gesture);
    EXPECT_EQ(p.page, PanelPage::ListEditor);
}

TEST_F(PetFixture, TickPeriodFollowsVisibility) {
    auto& p = start();
    EXPECT_EQ(tick(), 20u);
    p.tray_state.visible = false;
    EXPECT_EQ(tick(), 200u);
}

TEST_F(PetFixture, NotificationResponseWhileHiddenIsCarriedOutByTheNextTick) {
    auto& p = start();
    act(Action::ToggleVisible{});
    p.action_sender.send(notification_action("wez-alert"));
    // Opening the alerts makes the mascot visible again. The tick returns 20 and not 200, so it
    // works out its period after carrying out the waiting actions.
    EXPECT_EQ(tick(), 20u);
    EXPECT_TRUE(p.panel_open);
    EXPECT_EQ(p.page, PanelPage::Alerts);
}

TEST_F(PetFixture, PendingClickFiresOnceItsTimeHasCome) {
    auto& p = start();
    p.click_deadline = steady + 300ms;
    tick();
    EXPECT_FALSE(p.panel_open);
    // Lands exactly on the deadline, which already counts as due.
    steady += 300ms;
    tick();
    EXPECT_TRUE(p.panel_open);
    EXPECT_TRUE(p.workspace.click_opened);
    EXPECT_FALSE(p.click_deadline);
}

TEST_F(PetFixture, HiddenMascotHoldsThePendingClick) {
    auto& p = start();
    p.tray_state.visible = false;
    // Already due, so it is the hidden mascot alone that holds it back. The click is kept and not
    // dropped.
    p.click_deadline = steady;
    tick();
    EXPECT_FALSE(p.panel_open);
    EXPECT_TRUE(p.click_deadline);
}

TEST_F(PetFixture, ConfirmedDemoClosesThePanelFourSecondsLater) {
    auto& p = start();
    act(Action::DemoAlert{true});
    // Asked straight from step 0: the review does not need the quantity step before it.
    act(Action::DemoReview{true});
    act(Action::DemoConfirm{});
    // The first tick after confirming starts the count. From there 3999 ms keep the panel open and
    // 4000 ms close it.
    tick();
    steady += 3999ms;
    tick();
    EXPECT_TRUE(p.panel_open) << "3 whole seconds have not passed yet";
    steady += 1ms;
    tick();
    EXPECT_FALSE(p.panel_open);
    EXPECT_FALSE(p.demo);
}

TEST_F(PetFixture, FinishedTimerStartsAgainWhenThePageChanges) {
    auto& p = start();
    act(Action::OpenWatchlist{});
    p.page = PanelPage::SimulationConfirmed;
    tick();
    steady += 2s;
    // Leaving the page for a moment must forget the start time. Were it kept, 2 s and then 3 s
    // would make 5 and close the page too early; counted anew it holds at 3 s and leaves at 4 s.
    p.page = PanelPage::Simulation;
    tick();
    EXPECT_FALSE(p.finished_at);
    p.page = PanelPage::SimulationConfirmed;
    tick();
    steady += 3s;
    tick();
    EXPECT_EQ(p.page, PanelPage::SimulationConfirmed);
    steady += 1s;
    tick();
    EXPECT_EQ(p.page, PanelPage::Watchlist);
}

TEST_F(PetFixture, VoiceFailureOpensThePanelWithItsText) {
    auto& p = start();
    // Event 4 brings a failure with its text. The panel opens by itself, because a closed one
    // would leave the user without an answer.
    pet_emit(4, "No te entendí. Volvé a hablar.", 0);
    tick();
    EXPECT_TRUE(p.panel_open);
    EXPECT_EQ(p.page, PanelPage::Watchlist);
    EXPECT_EQ(p.workspace.message, "No te entendí. Volvé a hablar.");
}

// Another program's hold on the hot key is told once over all starts: no start opens the panel
// for it, and the first opening after the first start that finds it says it.
TEST_F(PetFixture, ATakenHotKeyIsToldOnceAndOpensNoPanel) {
    auto& p = start();
    pet_emit(4, hot_key_taken_text, 0);
    tick();
    EXPECT_FALSE(p.panel_open);
    act(Action::TogglePanel{});
    EXPECT_EQ(p.workspace.message, hot_key_taken_text);
    // Closes the panel, and the next toggle opens it again: the second opening is the one that
    // must say nothing.
    act(Action::TogglePanel{});
    act(Action::TogglePanel{});
    EXPECT_EQ(p.workspace.message, "") << "said once";
    // The next start learns from the disk that the notice was given, so the marker must be written
    // before then.
    files::finish_saves(); // the app's end waits for its saves, the marker's among them
    pet.reset();

    auto& again = start();
    pet_emit(4, hot_key_taken_text, 0);
    tick();
    EXPECT_FALSE(again.panel_open);
    act(Action::OpenWatchlist{});
    EXPECT_EQ(again.workspace.message, "") << "a later start says nothing";
}

TEST_F(PetFixture, TranscriptsAreRefusedOnTheConfirmationPages) {
    auto& p = start();
    act(Action::OpenWatchlist{});
    // Confirmations on these two pages are made by hand, so a spoken sentence is answered with a
    // notice that names the way to go on, and the two pages word it differently.
    p.page = PanelPage::Favorites;
    pet_emit(3, "agregá NVDA", 0);
    tick();
    EXPECT_EQ(p.workspace.message, "Usá los botones para revisar los cambios en WEZ.");
    p.page = PanelPage::Purchase;
    pet_emit(3, "agregá NVDA", 0);
    tick();
    EXPECT_EQ(p.workspace.message, "Hacé clic para enviar la orden a WEZ.");
}

TEST_F(PetFixture, ListeningFollowsTheDictation) {
    auto& p = start();
    // Event 1 begins the dictation and event 2 ends it. Neither changes the flag until a tick
    // reads the queue.
    pet_emit(1, nullptr, 0);
    tick();
    EXPECT_TRUE(p.workspace.listening);
    pet_emit(2, nullptr, 0);
    tick();
    EXPECT_FALSE(p.workspace.listening);
}

TEST_F(PetFixture, GestureResultWithoutASimulationIsIgnored) {
    auto& p = start();
    act(Action::OpenWatchlist{});
    pet_emit(5, "SPY", 1'000'000);
    tick();
    // With no gesture running the result is dropped silently. The refusal about a changed price is
    // meant for a gesture that was really under way.
    EXPECT_EQ(p.workspace.message, "");
}

// The simulation page in practice mode on the book's selected instrument, BTC.
struct Simulating : PetFixture {
    void SetUp() override {
        PetFixture::SetUp();
        start();
        // Given before Simulate, so the page has a price to work with. Buying at 100 and selling
        // at 99 differ, which lets the total show the side that was used.
        pet->quotes = {make_quote("BTC", {.price = "99", .buy = "100", .sell = "99", .crypto_currency = "USD"})};
        act(Action::OpenWatchlist{});
        act(Action::Simulate{true});
    }
};

TEST_F(Simulating, ReviewAndConfirmAnEstimate) {
    // The comma is the decimal sign. One and a half units at the buying price of 100 make USD
    // 150,00.
    pet->workspace.input = "1,50";
    act(Action::ReviewOrder{});
    ASSERT_EQ(pet->page, PanelPage::SimulationReview);
    ASSERT_TRUE(pet->workspace.estimate);
    EXPECT_EQ(pet->workspace.estimate->total, "USD 150,00");
    // The estimate is worked out again when confirming, so it must depend on the number and not on
    // how it was written. Otherwise a dropped zero would look like a change of price.
    pet->workspace.input = "1,5";
    EXPECT_EQ(pet->estimate(), pet->workspace.estimate) << "1,5 units equal 1,50";
    act(Action::ConfirmSimulation{});
    EXPECT_EQ(pet->page, PanelPage::SimulationConfirmed);
}

TEST_F(Simulating, ConfirmingAfterTheQuoteMovedGoesBack) {
    act(Action::ReviewOrder{});
    ASSERT_EQ(pet->page, PanelPage::SimulationReview);
    // Only the buying price moves, from 100 to 101. One unit now costs 101 while the user reviewed
    // 100, so the confirmation has to be asked again.
    pet->quotes = {make_quote("BTC", {.price = "99", .buy = "101", .sell = "99", .crypto_currency = "USD"})};
    act(Action::ConfirmSimulation{});
    EXPECT_EQ(pet->page, PanelPage::Simulation);
    EXPECT_EQ(pet->workspace.message, "Cambió la cotización. Revisá el importe.");
    EXPECT_TRUE(pet->workspace.estimate) << "the held estimate stays";
}

TEST_F(Simulating, ReviewRefusesABadQuantity) {
    // Zero is too small, 1000,5 is over the limit of 1000, 0,0000001 is finer than a millionth,
    // and the last is not a number.
    for (auto text : {"0", "1000,5", "0,0000001", "abc"}) {
        SCOPED_TRACE(text);
        pet->workspace.input = text;
        act(Action::ReviewOrder{});
        EXPECT_EQ(pet->page, PanelPage::Simulation);
        EXPECT_EQ(pet->workspace.message, "Revisá la cantidad y el precio disponible.");
    }
}

TEST_F(Simulating, ConfirmedCameraGestureShowsTheConfirmedSimulation) {
    pet->workspace.gesture = pet->gesture_quote();
    ASSERT_TRUE(pet->workspace.gesture);
    // The camera reports whole millionths of a unit: 2'500'000 of them are 2,5, which is how the
    // entry shows it.
    pet_emit(5, "BTC", 2'500'000);
    tick();
    EXPECT_EQ(pet->page, PanelPage::SimulationConfirmed);
    EXPECT_EQ(pet->workspace.input, "2,5");
    EXPECT_FALSE(pet->workspace.gesture);
}

TEST_F(Simulating, CameraGestureQuantitiesAreBounded) {
    struct Case {
        std::uint32_t millionths;
        bool accepted;
    };
    // 1'000'000'000 millionths are 1000 units, the largest quantity accepted. One millionth more
    // is refused, and so is zero.
    for (auto c : {Case{1'000'000'001, false}, Case{0, false}, Case{1'000'000'000, true}}) {
        SCOPED_TRACE(c.millionths);
        // Each round opens the simulation anew, since an accepted one has moved on to the
        // confirmed page.
        act(Action::Simulate{true});
        pet->workspace.gesture = pet->gesture_quote();
        pet_emit(5, "BTC", c.millionths);
        tick();
        EXPECT_EQ(pet->page == PanelPage::SimulationConfirmed, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(pet->workspace.message, "Cambió el precio. Volvé a revisarlo.");
        }
        act(Action::OpenWatchlist{});
    }
}

TEST_F(Simulating, CameraGestureForAnotherPriceOrSymbolIsRefused) {
    pet->workspace.gesture = pet->gesture_quote();
    // The running gesture still holds the price it began with, 100, so its result no longer fits
    // the quote of 102.
    pet->quotes = {make_quote("BTC", {.price = "99", .buy = "102", .sell = "99", .crypto_currency = "USD"})};
    pet_emit(5, "BTC", 1'000'000);
    tick();
    EXPECT_EQ(pet->workspace.message, "Cambió el precio. Volvé a revisarlo.");
    // A new gesture takes the present price, so this time the symbol alone is what does not match.
    pet->workspace.gesture = pet->gesture_quote();
    pet_emit(5, "ETH", 1'000'000);
    tick();
    EXPECT_EQ(pet->page, PanelPage::Simulation);
    EXPECT_EQ(pet->workspace.message, "Cambió el precio. Volvé a revisarlo.");
}

// Monday 2 March 2026, New York on standard time: the market opens at 14:30 UTC.
constexpr std::int64_t before_opening = 1'772'461'770; // 09:29:30 in New York
constexpr std::int64_t just_opened = 1'772'461'820;    // 09:30:20
// 65 seconds after the opening, just outside the first minute.
constexpr std::int64_t a_minute_late = 1'772'461'865;  // 09:31:05

TEST_F(PetFixture, MarketOpeningGivesOneReactionWithinItsFirstMinute) {
    wall = zones::from_unix(before_opening);
    auto& p = start();
    ASSERT_TRUE(p.session && !p.session->open);
    // Jumps 50 seconds, over the opening and 20 seconds into the session.
    wall = zones::from_unix(just_opened);
    tick();
    ASSERT_TRUE(p.session && p.session->open);
    ASSERT_TRUE(p.reaction);
    EXPECT_EQ(p.reaction->first, mascot::mood::spark);
    EXPECT_EQ(p.tray_state.market, market_text(p.session));
    p.reaction.reset();
    // Now 09:30:40, still within the first minute. A second reaction would be possible by the time
    // alone, so it is the change from closed to open that gives it.
    wall += std::chrono::seconds{20};
    tick();
    EXPECT_FALSE(p.reaction) << "once";
}

TEST_F(PetFixture, MarketOpeningMissedWhileAsleepOnlyChangesTheText) {
    wall = zones::from_unix(before_opening);
    auto& p = start();
    // No tick fell within the first minute, as when the machine slept through it. The session is
    // brought up to date, but the moment to react has passed.
    wall = zones::from_unix(a_minute_late);
    tick();
    ASSERT_TRUE(p.session && p.session->open);
    EXPECT_FALSE(p.reaction);
}

TEST_F(PetFixture, MarketOpeningWhilePausedGivesNoReaction) {
    wall = zones::from_unix(before_opening);
    auto& p = start();
    act(Action::TogglePause{});
    // Pausing may leave a reaction of its own, which would be taken for one to the opening. The
    // session goes on being followed while paused.
    p.reaction.reset();
    wall = zones::from_unix(just_opened);
    tick();
    EXPECT_TRUE(p.session && p.session->open);
    EXPECT_FALSE(p.reaction);
}

// The favourites page in a given stage, with its reports handed over as the tick would.
struct FavouritesReport : PetFixture {
    void SetUp() override {
        PetFixture::SetUp();
        start();
        act(Action::OpenWatchlist{});
        pet->page = PanelPage::Favorites;
        // Drops the start's commands, so later checks see what a report caused.
        sent();
    }
    // Hands the report over directly, so no worker has to run. The page and stage have to be set
    // first, because they decide whether a report is taken or dropped.
    void report(favorite_sync::Event event) { pet->take_favorites_report(std::move(event), *window); }
    void confirm(favorite_sync::Preview preview) {
        // An Applied report carries no changes itself: the ones to merge come from the preview
        // held since the review, and the stage must be the one that waits for it.
        pet->favorites.stage = FavoriteStage::Saving;
        pet->favorites.preview = std::move(preview);
        report({favorite_sync::Event::Applied{}});
    }
};

TEST_F(FavouritesReport, ListsChooseOrNameAList) {
    pet->workspace.input = "x";
    // No lists at all means that one has to be named. The entry is emptied because it is about to
    // take that name.
    report({favorite_sync::Event::Lists{}});
    EXPECT_EQ(pet->favorites.stage, FavoriteStage::NameList);
    EXPECT_EQ(pet->workspace.input, "");
    pet->favorites.stage = FavoriteStage::Loading;
    report({favorite_sync::Event::Lists{{{"fav-1", "Tech", {{"NVDA", "NASDAQ"}}}}}});
    EXPECT_EQ(pet->favorites.stage, FavoriteStage::ChooseList);
    ASSERT_EQ(pet->favorites.lists.size(), 1u);
}

TEST_F(FavouritesReport, FailuresByStage) {
    struct Case {
        FavoriteStage stage, expected;
        std::string_view problem, notice;
    };
    // A failed load or save shows its text as the page's problem, while a failed preparation goes
    // back to the changes with a notice, so the choices made are not lost. Review waits for no
    // report and ignores this one.
    const Case cases[] = {
        {FavoriteStage::Loading, FavoriteStage::LoadFailed, "No pude leer los favoritos de WEZ.", ""},
        {FavoriteStage::Preparing, FavoriteStage::Changes, "", "No pude leer los favoritos de WEZ."},
        {FavoriteStage::Saving, FavoriteStage::Unconfirmed, "No pude leer los favoritos de WEZ.", ""},
        {FavoriteStage::Review, FavoriteStage::Review, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stage));
        pet->favorites = {};
        pet->workspace.message.clear();
        pet->favorites.stage = c.stage;
        pet->favorites.preview = favorite_sync::Preview{};
        report({favorite_sync::Event::Failed{"No pude leer los favoritos de WEZ."}});
        EXPECT_EQ(pet->favorites.stage, c.expected);
        EXPECT_EQ(pet->favorites.problem, c.problem);
        EXPECT_EQ(pet->workspace.message, c.notice);
        // After a failed save it is unknown whether the change went through, so its preview is
        // dropped and cannot be confirmed again.
        EXPECT_EQ(pet->favorites.preview.has_value(), c.stage != FavoriteStage::Saving);
    }
}

TEST_F(FavouritesReport, PreviewIsKeptWithItsArrival) {
    pet->favorites.stage = FavoriteStage::Preparing;
    report({favorite_sync::Event::Preview{{"token", "Tech", {}, {}}}});
    EXPECT_EQ(pet->favorites.stage, FavoriteStage::Review);
    // The arrival is taken from the steady clock, so a change of the wall clock cannot alter the
    // preview's age.
    EXPECT_EQ(pet->favorites.previewed_at, steady);
    pet->favorites.stage = FavoriteStage::Loading;
    report({favorite_sync::Event::Preview{{"other", "Tech", {}, {}}}});
    EXPECT_EQ(pet->favorites.stage, FavoriteStage::Loading) << "a report its stage does not expect is dropped";
}

TEST_F(FavouritesReport, ReportsOffThePageAreDropped) {
    pet->page = PanelPage::Watchlist;
    report({favorite_sync::Event::Lists{{{"fav-1", "Tech", {}}}}});
    EXPECT_TRUE(pet->favorites.lists.empty());
}

TEST_F(FavouritesReport, ConfirmedChangeIsMergedIntoTheListAndSaved) {
    watcher::Quote galicia;
    galicia.symbol = "GGAL";
    galicia.market = "BCBA";
    galicia.currency = "ARS";
    galicia.asset_type = "ACCIONES";
    pet->quotes = {galicia};
    pet->workspace.draft = {"BTC", "NYSE:SPY:USD:ETF", "BCBA:GGAL::"};
    // The added symbols come first and the removed ones second. GGAL is already in the draft and
    // is not doubled, and SPY is taken out by symbol and market although its key holds more. AAPL
    // and YPF have no quote, so their currency and type stay empty.
    confirm({"token", "Lumo", {{"GGAL", "BCBA"}, {"AAPL", "NASDAQ"}, {"YPF", "BCBA"}}, {{"SPY", "NYSE"}}});
    EXPECT_EQ(pet->page, PanelPage::ListEditor) << "until the list is on disk";
    settle_saves();
    EXPECT_EQ(pet->page, PanelPage::Watchlist) << "saved";
    EXPECT_EQ(pet->book.keys, (std::vector<std::string>{"BTC", "BCBA:GGAL::", "NASDAQ:AAPL::", "BCBA:YPF::"}));
    auto commands_ = sent();
    ASSERT_FALSE(commands_.empty());
    // The refresh comes last, after the list has changed, so that the round covers the symbols
    // just added.
    EXPECT_TRUE(std::holds_alternative<watcher::Command::Refresh>(commands_.back().v));
}

TEST_F(FavouritesReport, AddedKeysAreCompletedFromTheOneMatchingQuote) {
    watcher::Quote galicia;
    galicia.symbol = "GGAL";
    galicia.market = "BCBA";
    galicia.currency = "ARS";
    galicia.asset_type = "ACCIONES";
    pet->quotes = {galicia};
    pet->workspace.draft = {"BTC"};
    confirm({"token", "Lumo", {{"GGAL", "BCBA"}}, {}});
    settle_saves();
    // The report gives a symbol and a market. The quote with the same two supplies the currency
    // and type, and the stored key becomes the quote's own.
    EXPECT_EQ(pet->book.keys, (std::vector<std::string>{"BTC", galicia.key()}));
}

TEST_F(FavouritesReport, ConfirmedChangeThatEmptiesTheListWaitsInTheEditor) {
    // Its one entry is the one being removed. An empty list cannot be saved, so the editor stays
    // open although WEZ has already taken the change.
    pet->workspace.draft = {"NYSE:SPY:USD:ETF"};
    confirm({"token", "Lumo", {}, {{"SPY", "NYSE"}}});
    EXPECT_EQ(pet->page, PanelPage::ListEditor);
    EXPECT_EQ(pet->workspace.message, "WEZ actualizado. Elegí un símbolo para la lista de Lumo.");
}

TEST_F(FavouritesReport, ConfirmedChangeThatCannotBeSavedLocallySaysSo) {
    std::filesystem::create_directories(home / "config");
    // A file where the folder belongs makes the local save fail, while the change in WEZ counts as
    // done. The notice has to keep the two apart.
    std::fclose(std::fopen((home / "config/wez").c_str(), "w"));
    pet->workspace.draft = {"BTC"};
    act(Action::TogglePause{});
    // Set again after the pause, since a report is dropped on other pages. The pause command
    // itself is cleared out next.
    pet->page = PanelPage::Favorites;
    sent();
    confirm({"token", "Lumo", {{"AAPL", "NASDAQ"}}, {}});
    settle_saves();
    EXPECT_EQ(pet->page, PanelPage::ListEditor);
    EXPECT_EQ(pet->workspace.message, "WEZ actualizado. Falta guardar la lista local.");
    EXPECT_EQ(pet->workspace.draft, (std::vector<std::string>{"BTC", "NASDAQ:AAPL::"})) << "kept for the retry";
    EXPECT_EQ(pet->book.keys, book::Book{}.keys);
    EXPECT_TRUE(sent().empty()) << "no refresh while paused, and the watcher keeps the saved list";
}

TEST_F(PetFixture, SessionIsComputedOncePerWallClockMinute) {
    auto& p = start();
    auto minute = p.session_minute;
    // A marker that no session text equals: it stays for as long as the text is not worked out
    // again.
    p.tray_state.market = "viejo";
    // The wall clock starts 20 seconds into a minute, so 30 more reach second 50 of the same one.
    // The 60 after that reach second 50 of the next, where the session is worked out again.
    wall += 30s;
    tick();
    EXPECT_EQ(p.tray_state.market, "viejo") << "same minute";
    wall += 60s;
    tick();
    EXPECT_EQ(p.session_minute, minute + 1);
    EXPECT_EQ(p.tray_state.market, market_text(market::session(wall)));
}

} // namespace
