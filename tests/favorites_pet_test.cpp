// The favourites page end to end: Pet, its worker and the bundled server run by node, with the
// page's clock in the test's hands.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "platform/ui/core.h"
#include "platform/ui/testing.h"
#include "tests/favorite_pet.h"
#include "tests/full_folder.h"
#include "tests/server_children.h"
#include "tests/watcher_stand_in.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The page shows this same text for each failure below that leaves the outcome of a confirmation
// unknown.
const std::string unverified = "No pude verificar el resultado. Revisá tus favoritos en WEZ antes de reintentar.";

// Adds to FavoritePet a key folder, a call log and a saved two-key book, with the real worker
// behind the page. Two clocks are in play: advance() moves the one Pet reads, while waits and the
// server's token lifetime run on real time.
struct FavoritesEndToEnd : FavoritePet {
    fs::path keys;

    void SetUp() override {
        // The base makes the home folder that the key folder goes into, and the key file has to
        // exist before a test opens the favourites.
        FavoritePet::SetUp();
        keys = home / "keys";
        fs::create_directories(keys);
        ::setenv("WEZ_MCP_FAVORITES_KEY_FILE", key().c_str(), 1);
        write_key();
        start();
        // One full four-part key and one bare key, so the tests can show that a merge leaves both
        // forms as they were.
        pet->book.keys = {"NYSE:SPY:USD:ETF", "BTC"};
        pet->book.selected = "BTC";
        ASSERT_TRUE(pet->book.save());
    }

    fs::path key() const { return keys / "favorites.env"; }
    void write_key(const std::vector<std::string>& lines = {}) {
        {
            // The inner block closes the stream, and so flushes it, before the rename puts the
            // finished file in place in one step.
            std::ofstream out(keys / "next.env");
            out << "WEZ_API_KEY=test-key\nWEZ_TEST_CALLS=" << (keys / "calls.log").string() << "\n";
            for (const auto& line : lines) out << line << "\n";
        }
        fs::rename(keys / "next.env", key());
    }
    std::size_t confirms() const {
        std::ifstream in(keys / "calls.log");
        std::size_t count = 0;
        // The comparison adds 1 or 0. A log that is not there yet counts as no confirmations.
        for (std::string line; std::getline(in, line);) count += line == "confirm_wez_favorites";
        return count;
    }

    // Ticks Pet as its main loop would until the condition holds.
    bool pump(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        auto until = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > until) return false;
            // Pet was started without its own main loop, so the worker's answers reach the page
            // just while this ticks. The short sleep gives the worker and the server time to run.
            pet->tick(*window);
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    bool reach(FavoriteStage stage) {
        return pump([&] { return pet->favorites.stage == stage; });
    }
    panel::favorites::Manager& m() { return pet->favorites; }
    void click_confirm(bool keyboard = false) {
        ui::ClickEvent click{};
        click.keyboard = keyboard;
        pet->confirm_favorites(click, *window);
    }
    // From the watchlist to the review of KO added to "Mis favoritos".
    void review_ko() {
        // Follows the page's own steps: load, choose the first list, add by ticker, review. A
        // failed ASSERT leaves this helper but not the calling test, which carries on with its own
        // checks.
        act(Action::OpenWatchlist{});
        favorite(FavoriteAction::Open);
        ASSERT_TRUE(reach(FavoriteStage::ChooseList)) << m().problem;
        favorite(FavoriteAction::ChooseList, 0);
        favorite(FavoriteAction::AddByTicker);
        favorite(FavoriteAction::ChooseMarket, 2);
        // Typed in lower case on purpose: the plan must hold KO, and the market at index 2 must
        // come out as NYSE.
        pet->workspace.input = "ko";
        favorite(FavoriteAction::Continue);
        ASSERT_EQ(m().add, (std::vector<favorite_sync::Item>{{"KO", "NYSE"}}));
        favorite(FavoriteAction::Review);
        ASSERT_TRUE(reach(FavoriteStage::Review)) << pet->workspace.message;
    }
    std::vector<favorite_sync::List> broker_lists() {
        act(Action::OpenWatchlist{});
        favorite(FavoriteAction::Open);
        // EXPECT, because a gtest ASSERT returns without a value and this method has one to
        // return.
        EXPECT_TRUE(reach(FavoriteStage::ChooseList));
        // Copied before leaving the page, so the result does not depend on what the page keeps
        // afterwards.
        auto lists = m().lists;
        act(Action::OpenWatchlist{});
        return lists;
    }
};

TEST_F(FavoritesEndToEnd, AConfirmedAdditionLandsInBothListsAndIsCompletedByTheNextBatch) {
    review_ko();
    EXPECT_EQ(m().lists[0].name, "Mis favoritos");
    EXPECT_EQ(m().lists[1].name, "Tecnología");
    click_confirm(true);
    EXPECT_EQ(m().stage, FavoriteStage::Review) << "the keyboard does not confirm";
    click_confirm();
    ASSERT_EQ(m().stage, FavoriteStage::Saving);
    // Leaving the page now would lose sight of the confirmation's answer, so the action has to be
    // ignored until it arrives.
    act(Action::OpenWatchlist{});
    EXPECT_EQ(pet->page, PanelPage::Favorites) << "while confirming nothing but quitting acts";
    ASSERT_TRUE(pump([&] { return pet->page == PanelPage::Watchlist; }));

    // The broker's item carries just market and symbol, so the new key has its last two parts
    // empty, as in NYSE:KO::, and goes after the existing keys.
    const std::vector<std::string> merged{"NYSE:SPY:USD:ETF", "BTC", "NYSE:KO::"};
    EXPECT_EQ(pet->book.keys, merged);
    EXPECT_EQ(book::Book::load().keys, merged) << "watchlist.json holds the pending key";
    EXPECT_EQ(confirms(), 1u);

    // The quote's full key supplies the missing parts: NYSE:KO:: becomes NYSE:KO:USD:ACCION in the
    // same place.
    pet->receive_prices({make_quote("NYSE:KO:USD:ACCION")}, true);
    // Saving happens on a writer thread; without this wait the load could read the file as it was
    // before.
    files::finish_saves();
    EXPECT_EQ(book::Book::load().keys, (std::vector<std::string>{"NYSE:SPY:USD:ETF", "BTC", "NYSE:KO:USD:ACCION"}));
    auto completed = fs::last_write_time(book_file());
    // The same quote again finds nothing left to complete, so the file's write time must stay as
    // it was.
    pet->receive_prices({make_quote("NYSE:KO:USD:ACCION")}, true);
    files::finish_saves();
    EXPECT_EQ(fs::last_write_time(book_file()), completed) << "written once";

    auto lists = broker_lists();
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists[0].items.back(), (favorite_sync::Item{"KO", "NYSE"}));
}

TEST_F(FavoritesEndToEnd, AReviewOlderThanSixtySecondsSendsNothing) {
    review_ko();
    advance(60s);
    click_confirm();
    // Checked straight after the click, with no tick in between: the page refuses an old review
    // itself, without waiting for the worker.
    EXPECT_EQ(m().stage, FavoriteStage::Changes);
    EXPECT_EQ(pet->workspace.message, "La revisión venció. Volvé a revisar los cambios.");
    EXPECT_EQ(m().add, (std::vector<favorite_sync::Item>{{"KO", "NYSE"}})) << "the plan is intact";
    // The condition cannot hold, so this ticks for a full second and gives a stray confirmation
    // time to show up in the log.
    pump([] { return false; }, 1s);
    EXPECT_EQ(confirms(), 0u);
}

TEST_F(FavoritesEndToEnd, ATokenTheServerLetExpireEndsUnconfirmedWithBothListsUnchanged) {
    write_key({"WEZ_TEST_TOKEN_TTL=1"});
    auto before = broker_lists();
    review_ko();
    // Real time passes for the server's token while the page's clock stands still, so the page
    // still sends the confirmation and the server is the one to refuse it.
    std::this_thread::sleep_for(2s);
    click_confirm();
    ASSERT_TRUE(reach(FavoriteStage::Unconfirmed));
    EXPECT_EQ(m().problem, unverified);
    EXPECT_EQ(pet->book.keys, (std::vector<std::string>{"NYSE:SPY:USD:ETF", "BTC"}));
    EXPECT_EQ(broker_lists(), before);
}

TEST_F(FavoritesEndToEnd, AConfirmationTheServerBotchesEndsUnconfirmedAfterOneCall) {
    for (std::string mode : {"mismatch", "exit", "hang"}) {
        SCOPED_TRACE(mode);
        // Each round starts from the server's initial lists and, with the next line, from its
        // normal mode, whatever the round before left behind.
        fs::remove(keys / "market-state.json");
        write_key();
        review_ko();
        // Switched after the review, so that loading and preparing have already gone well.
        write_key({"WEZ_TEST_MODE=" + mode + ":confirm_wez_favorites"});
        auto before = confirms();
        click_confirm();
        if (mode == "hang") {
            // The log must show the call before the server is killed, or the confirmation might
            // not have been sent. Killing it also spares the test the wait for the call limit.
            ASSERT_TRUE(pump([&] { return confirms() > before; }));
            auto running = servers();
            ASSERT_FALSE(running.empty());
            for (int pid : running) ::kill(pid, SIGKILL);
        }
        ASSERT_TRUE(reach(FavoriteStage::Unconfirmed));
        EXPECT_EQ(m().problem, unverified);
        // One more than before, so the failure was not followed by a second try.
        EXPECT_EQ(confirms(), before + 1);
        EXPECT_EQ(pet->book.keys, (std::vector<std::string>{"NYSE:SPY:USD:ETF", "BTC"})) << "never Applied";
    }
}

TEST_F(FavoritesEndToEnd, APreviewThatDiffersFromThePlanGoesBackToTheChanges) {
    write_key({"WEZ_TEST_MODE=mismatch:prepare_wez_favorites"});
    act(Action::OpenWatchlist{});
    favorite(FavoriteAction::Open);
    ASSERT_TRUE(reach(FavoriteStage::ChooseList));
    favorite(FavoriteAction::ChooseList, 0);
    favorite(FavoriteAction::Remove, 0);
    favorite(FavoriteAction::Review);
    ASSERT_TRUE(reach(FavoriteStage::Changes));
    EXPECT_EQ(pet->workspace.message, "Los cambios no coinciden con la edición. Volvé a revisar.");
    // The planned removal survives, so the user can review again without redoing the edit.
    EXPECT_EQ(m().remove.size(), 1u);
}

TEST_F(FavoritesEndToEnd, AnUnreadableListResultFailsTheLoadAndKeepsTheEdits) {
    write_key({"WEZ_TEST_MODE=malformed:get_wez_favorites"});
    act(Action::EditList{});
    // An edit not yet saved: it is in the draft but not in the book, and the failed load must not
    // cost the user this work.
    pet->workspace.draft.push_back("NYSE:KO::");
    favorite(FavoriteAction::Open);
    ASSERT_TRUE(reach(FavoriteStage::LoadFailed));
    EXPECT_EQ(m().problem, "No pude leer los favoritos de WEZ.");
    EXPECT_EQ(pet->workspace.draft, (std::vector<std::string>{"NYSE:SPY:USD:ETF", "BTC", "NYSE:KO::"}));
}

TEST_F(FavoritesEndToEnd, WithoutAKeyFileTheLoadSaysSoAndARetryAfterCreatingItConnects) {
    fs::remove(key());
    act(Action::OpenWatchlist{});
    favorite(FavoriteAction::Open);
    ASSERT_TRUE(reach(FavoriteStage::LoadFailed));
    EXPECT_EQ(m().problem, "Falta configurar el acceso a favoritos de WEZ.");
    write_key();
    // Retry works on the same Pet; a key file created later needs no restart.
    favorite(FavoriteAction::Retry);
    EXPECT_TRUE(reach(FavoriteStage::ChooseList));
}

// WEZ took the change but the disk is full: the editor shows the merged list to be saved again,
// and the book and the file keep the list that was saved.
TEST_F(FavoritesEndToEnd, AConfirmedChangeTheLocalListCannotKeepSaysSo) {
    const std::vector<std::string> saved{"NYSE:SPY:USD:ETF", "BTC"};
    FullFolder full(home / "config");
    // Mounting can be refused by the system the test runs on, which says nothing about Pet, so the
    // test is skipped there.
    if (!full.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    // The mount hides the file that SetUp saved, so the book is saved again inside it. This has to
    // come before fill(), while there is still room.
    ASSERT_TRUE(pet->book.save());
    full.fill();
    review_ko();
    click_confirm();
    // Waits for the message and not for a stage, because this path ends in the list editor instead
    // of the watchlist.
    ASSERT_TRUE(pump([&] { return !pet->workspace.message.empty(); }));
    EXPECT_EQ(pet->page, PanelPage::ListEditor);
    EXPECT_EQ(pet->workspace.message, "WEZ actualizado. Falta guardar la lista local.");
    EXPECT_EQ(pet->workspace.draft, (std::vector<std::string>{"NYSE:SPY:USD:ETF", "BTC", "NYSE:KO::"}));
    // The merge stays in the draft alone: the book in memory and the file on disk must still agree
    // on the list from before.
    EXPECT_EQ(pet->book.keys, saved);
    EXPECT_EQ(book::Book::load().keys, saved);
    EXPECT_EQ(confirms(), 1u);
}

// The same road through the panel as the user takes it: pointer clicks on the page's controls,
// dispatched by the framework, with Pet's main loop on the harness's timers and the page's
// clock in the test's hands.
struct FavoritesThroughThePanel : testing::Test {
    using Clock = std::chrono::steady_clock;
    fs::path home, keys;
    ui::testing::Harness view;
    // Not owned here: the harness takes Pet as the root of its window and hands back a reference.
    Pet* pet = nullptr;
    int quiet_view = 0;
    std::shared_ptr<std::atomic<std::int64_t>> nanoseconds = std::make_shared<std::atomic<std::int64_t>>(0);
    std::optional<runtime::Receiver<watcher::Command>> commands;

    void SetUp() override {
        home = own_home("wez-favorites-panel");
        keys = home / "keys";
        fs::create_directories(keys);
        std::ofstream(keys / "favorites.env")
            << "WEZ_API_KEY=test-key\nWEZ_TEST_CALLS=" << (keys / "calls.log").string() << "\n";
        ::setenv("WEZ_MCP_FAVORITES_KEY_FILE", (keys / "favorites.env").c_str(), 1);
        // The pointer is shared by the tests in the program, so a position or a pressed button
        // left by another one is cleared first.
        quiet_pointer = {};
        ASSERT_TRUE(ui::register_barlow(view.app()));
        PetClocks clocks{
            .steady = [now = nanoseconds] { return Clock::time_point(std::chrono::nanoseconds(now->load())); },
            .wall = [] { return zones::now(); }};
        pet = &view.root(Pet::make(view.window(), PetStart{.arguments = {"wez-pet"},
                                                           .clocks = clocks,
                                                           .main_loop = true,
                                                           .native = quiet_desktop(),
                                                           .view = &quiet_view,
                                                           .start_watcher = keep_commands(commands)}));
        pet->book.keys = {"NYSE:SPY:USD:ETF", "BTC"};
        ASSERT_TRUE(pet->book.save());
    }
    void TearDown() override { remove_home(home); }

    // Runs the harness, and with it Pet's main loop, until the condition holds.
    bool run_until(const std::function<bool()>& done) {
        auto until = Clock::now() + 20s;
        while (!done()) {
            if (Clock::now() > until) return false;
            // Harness time drives Pet's timers, while the worker and the server need real time, so
            // each round gives some of both. The 20 s limit is real time.
            view.advance(20ms);
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // Waits for the element instead of just looking, since a page may depend on an answer from the
    // server.
    bool shows(std::string_view id) {
        return run_until([&] { return view.find(id).has_value(); });
    }
    void click(std::string_view id) {
        ASSERT_TRUE(shows(id)) << id;
        auto centre = view.find(id)->centre();
        view.mouse_move(centre);
        // The desktop's pointer is kept apart from the window's events and uses desktop
        // coordinates, so the two must agree. With the frame at 100, 50 and a centre of 30.6, 20
        // it is set to 130, 70, as the cast drops the fraction.
        quiet_pointer = {pet->desktop.frame.x + std::int32_t(centre.x), pet->desktop.frame.y + std::int32_t(centre.y),
                         true};
        view.mouse_down(centre);
        view.mouse_up(centre);
        quiet_pointer.down = false;
        // Draws once more, so that the next lookup sees what the click changed.
        view.frame();
    }
};

TEST_F(FavoritesThroughThePanel, LoadChooseReviewAndConfirmByPointer) {
    pet->action(Action::OpenWatchlist{}, view.window());
    pet->action(Action::Favorite{FavoriteAction::Open}, view.window());
    // Waiting for the second list ensures that both are on the page before their names are looked
    // up.
    ASSERT_TRUE(shows("favorite-list-1"));
    EXPECT_TRUE(view.find_text("Mis favoritos"));
    EXPECT_TRUE(view.find_text("Tecnología"));
    click("favorite-list-0");
    click("favorite-ticker");
    click("favorite-market-2");
    view.type("ko");
    click("Agregar");
    click("Revisar");
    ASSERT_TRUE(shows("favorite-confirm"));
    EXPECT_TRUE(view.find_text("1 alta"));

    // Gives the button the focus first, so that Enter really reaches it and the refusal is about
    // the keyboard, not about a key that went nowhere.
    view.window().core().focus("path:" + view.find("favorite-confirm")->path, true);
    view.frame();
    view.key("enter");
    EXPECT_EQ(pet->favorites.stage, FavoriteStage::Review) << "a keyboard activation does nothing";
    click("favorite-confirm");
    ASSERT_TRUE(run_until([&] { return pet->page == PanelPage::Watchlist; }));
    EXPECT_EQ(book::Book::load().keys, (std::vector<std::string>{"NYSE:SPY:USD:ETF", "BTC", "NYSE:KO::"}));

    std::ifstream log(keys / "calls.log");
    std::size_t confirms = 0;
    for (std::string line; std::getline(log, line);) confirms += line == "confirm_wez_favorites";
    EXPECT_EQ(confirms, 1u);

    pet->action(Action::Favorite{FavoriteAction::Open}, view.window());
    ASSERT_TRUE(shows("favorite-list-0"));
    // The first list starts with three items, and KO makes four. The count comes from a fresh
    // load, so it shows what the server stored.
    EXPECT_EQ(view.find("favorite-list-0")->label, "Elegir Mis favoritos, 4 símbolos") << "a new Load shows the change";
}

} // namespace
