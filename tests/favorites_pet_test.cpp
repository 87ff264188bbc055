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
#include "tests/favorite_pet.h"
#include "tests/server_children.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string unverified = "No pude verificar el resultado. Revisá tus favoritos en WEZ antes de reintentar.";

struct FavoritesEndToEnd : FavoritePet {
    fs::path keys;

    void SetUp() override {
        FavoritePet::SetUp();
        keys = home / "keys";
        fs::create_directories(keys);
        ::setenv("WEZ_MCP_FAVORITES_KEY_FILE", key().c_str(), 1);
        write_key();
        start();
        pet->book.keys = {"NYSE:SPY:USD:ETF", "BTC"};
        pet->book.selected = "BTC";
        ASSERT_TRUE(pet->book.save());
    }

    fs::path key() const { return keys / "favorites.env"; }
    void write_key(const std::vector<std::string>& lines = {}) {
        {
            std::ofstream out(keys / "next.env");
            out << "WEZ_API_KEY=test-key\nWEZ_TEST_CALLS=" << (keys / "calls.log").string() << "\n";
            for (const auto& line : lines) out << line << "\n";
        }
        fs::rename(keys / "next.env", key());
    }
    std::size_t confirms() const {
        std::ifstream in(keys / "calls.log");
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);) count += line == "confirm_wez_favorites";
        return count;
    }

    // Ticks Pet as its main loop would until the condition holds.
    bool pump(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        auto until = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > until) return false;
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
        act(Action::OpenWatchlist{});
        favorite(FavoriteAction::Open);
        ASSERT_TRUE(reach(FavoriteStage::ChooseList)) << m().problem;
        favorite(FavoriteAction::ChooseList, 0);
        favorite(FavoriteAction::AddByTicker);
        favorite(FavoriteAction::ChooseMarket, 2);
        pet->workspace.input = "ko";
        favorite(FavoriteAction::Continue);
        ASSERT_EQ(m().add, (std::vector<favorite_sync::Item>{{"KO", "NYSE"}}));
        favorite(FavoriteAction::Review);
        ASSERT_TRUE(reach(FavoriteStage::Review)) << pet->workspace.message;
    }
    std::vector<favorite_sync::List> broker_lists() {
        act(Action::OpenWatchlist{});
        favorite(FavoriteAction::Open);
        EXPECT_TRUE(reach(FavoriteStage::ChooseList));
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
    act(Action::OpenWatchlist{});
    EXPECT_EQ(pet->page, PanelPage::Favorites) << "while confirming nothing but quitting acts";
    ASSERT_TRUE(pump([&] { return pet->page == PanelPage::Watchlist; }));

    const std::vector<std::string> merged{"NYSE:SPY:USD:ETF", "BTC", "NYSE:KO::"};
    EXPECT_EQ(pet->book.keys, merged);
    EXPECT_EQ(book::Book::load().keys, merged) << "watchlist.json holds the pending key";
    EXPECT_EQ(confirms(), 1u);

    pet->receive_prices({broker_quote("KO", "NYSE", "USD", "ACCION")}, true);
    EXPECT_EQ(book::Book::load().keys, (std::vector<std::string>{"NYSE:SPY:USD:ETF", "BTC", "NYSE:KO:USD:ACCION"}));
    auto completed = fs::last_write_time(book_file());
    pet->receive_prices({broker_quote("KO", "NYSE", "USD", "ACCION")}, true);
    EXPECT_EQ(fs::last_write_time(book_file()), completed) << "written once";

    auto lists = broker_lists();
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists[0].items.back(), (favorite_sync::Item{"KO", "NYSE"}));
}

TEST_F(FavoritesEndToEnd, AReviewOlderThanSixtySecondsSendsNothing) {
    review_ko();
    advance(60s);
    click_confirm();
    EXPECT_EQ(m().stage, FavoriteStage::Changes);
    EXPECT_EQ(pet->workspace.message, "La revisión venció. Volvé a revisar los cambios.");
    EXPECT_EQ(m().add, (std::vector<favorite_sync::Item>{{"KO", "NYSE"}})) << "the plan is intact";
    pump([] { return false; }, 1s);
    EXPECT_EQ(confirms(), 0u);
}

TEST_F(FavoritesEndToEnd, ATokenTheServerLetExpireEndsUnconfirmedWithBothListsUnchanged) {
    write_key({"WEZ_TEST_TOKEN_TTL=1"});
    auto before = broker_lists();
    review_ko();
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
        fs::remove(keys / "market-state.json");
        write_key();
        review_ko();
        write_key({"WEZ_TEST_MODE=" + mode + ":confirm_wez_favorites"});
        auto before = confirms();
        click_confirm();
        if (mode == "hang") {
            ASSERT_TRUE(pump([&] { return confirms() > before; }));
            auto running = servers();
            ASSERT_FALSE(running.empty());
            for (int pid : running) ::kill(pid, SIGKILL);
        }
        ASSERT_TRUE(reach(FavoriteStage::Unconfirmed));
        EXPECT_EQ(m().problem, unverified);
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
    EXPECT_EQ(m().remove.size(), 1u);
}

TEST_F(FavoritesEndToEnd, AnUnreadableListResultFailsTheLoadAndKeepsTheEdits) {
    write_key({"WEZ_TEST_MODE=malformed:get_wez_favorites"});
    act(Action::EditList{});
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
    favorite(FavoriteAction::Retry);
    EXPECT_TRUE(reach(FavoriteStage::ChooseList));
}

TEST_F(FavoritesEndToEnd, AConfirmedChangeTheLocalListCannotKeepSaysSo) {
    review_ko();
    fs::remove_all(home / "config");
    std::ofstream(home / "config") << "not a folder";
    click_confirm();
    ASSERT_TRUE(pump([&] { return pet->page == PanelPage::ListEditor; }));
    EXPECT_EQ(pet->workspace.message, "WEZ actualizado. Falta guardar la lista local.");
    EXPECT_EQ(pet->workspace.draft, (std::vector<std::string>{"NYSE:SPY:USD:ETF", "BTC", "NYSE:KO::"}));
    EXPECT_EQ(pet->book.keys, (std::vector<std::string>{"NYSE:SPY:USD:ETF", "BTC"}));
}

} // namespace
