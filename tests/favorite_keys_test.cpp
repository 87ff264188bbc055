/*
 * Tests how watchlist keys, made of a market, a ticker and further fields between colons, are
 * matched, completed and merged. The first two tests pass tables of keys straight to
 * favorite_sync; the others drive a whole pet with received prices, editor actions or a finished
 * favorites change, then compare its book, its draft and the saved file. A save may still be
 * running when a call returns, so the tests wait with files::finish_saves() or settle_saves()
 * before they check what a step wrote.
 */
#include "src/favorite_sync.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "src/watcher.h"
#include "tests/favorite_pet.h"
#include "tests/platform/watched_writes.h"

namespace {

// Market and ticker are compared whole and by case: NYSE:SPYX:: begins with NYSE:SPY and still
// fails. What follows the ticker is ignored, even when it is absent.
TEST(FavoriteItem, MatchesKeysOfItsMarketAndTickerOnly) {
    const favorite_sync::Item spy{"SPY", "NYSE"};
    struct Case {
        std::string_view key;
        bool matches;
    };
    const Case cases[] = {
        {"NYSE:SPY:USD:ETF", true}, {"NYSE:SPY::", true},  {"NYSE:SPY", true},
        {"nyse:SPY::", false},      {"NYSE:spy::", false}, {"NYSE:SPYX::", false},
        {"NASDAQ:SPY::", false},    {"SPY", false},        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(spy.matches(c.key), c.matches);
    }
}

TEST(FavoriteKeys, APendingKeyIsCompletedByItsOneQuoteWithACurrency) {
    const auto spy = make_quote("NYSE:SPY:USD:ETF");
    const auto galicia_ars = make_quote("BCBA:GGAL:ARS:ACCION");
    const auto galicia_usd = make_quote("BCBA:GGAL:USD:ACCION");
    const auto no_currency = make_quote("NYSE:KO::ACCION");
    const std::vector<watcher::Quote> quotes{spy, galicia_ars, galicia_usd, no_currency};
    struct Case {
        std::string_view key;
        std::optional<std::string> completed;
    };
    // No value means that the key stays as it is, whether it is already complete, malformed or
    // undecided. Both fields after the ticker must be present and empty, so NYSE:SPY:: is
    // completed but NYSE:SPY: is not.
    const Case cases[] = {
        {"NYSE:SPY::", "NYSE:SPY:USD:ETF"},
        {"BCBA:GGAL::", std::nullopt}, // two quotes: ambiguous
        {"NYSE:KO::", std::nullopt},   // its only quote has no currency
        {"NYSE:AMD::", std::nullopt},  // no quote
        {"NYSE:SPY:USD:ETF", std::nullopt},
        {"NYSE:SPY:", std::nullopt},
        {"nyse:SPY::", std::nullopt},
        {"SPY::", std::nullopt},
        {"::", std::nullopt},
        {":", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(favorite_sync::resolve_key(c.key, quotes), c.completed);
    }
}

// The variant index of a command of type T, which lets a test compare the kinds of the commands
// sent without their contents.
template <class T> std::size_t kind() { return watcher::Command{T{}}.v.index(); }

using FavoriteKeysInPet = FavoritePet;

TEST_F(FavoriteKeysInPet, ABrokerBatchCompletesAPendingKeyEverywhereAndSavesOnce) {
    auto& p = start();
    p.book.keys = {"NYSE:SPY:USD:ETF", "BTC", "NYSE:KO::", "NYSE:SPY::", "BCBA:GGAL::"};
    p.book.selected = "NYSE:KO::";
    p.book.alerts = {book::Rule{.key = "NYSE:KO::", .target = decimal::Decimal(70)},
                     book::Rule{.key = "BTC", .target = decimal::Decimal(1)}};
    p.workspace.draft = {"NYSE:KO::", "BTC", "NYSE:KO::"};
    ASSERT_TRUE(p.book.save());
    // The file's write time shows whether a later batch saved again.
    auto saved = std::filesystem::last_write_time(book_file());

    p.receive_prices({make_quote("BCBA:GGAL:ARS:ACCION"), make_quote("BCBA:GGAL:USD:ACCION")}, true);
    files::finish_saves();
    EXPECT_EQ(std::filesystem::last_write_time(book_file()), saved) << "nothing completed, nothing saved";

    // NYSE:SPY:: completes to a key already first in the list, so five keys become four, while
    // NYSE:KO:: is renamed in place. The selection and the alert hold the same pending key and
    // must follow it, or they would point at a key no longer listed.
    p.receive_prices({make_quote("NYSE:KO:USD:ACCION"), make_quote("NYSE:SPY:USD:ETF")}, true);
    EXPECT_EQ(p.book.keys, (std::vector<std::string>{"NYSE:SPY:USD:ETF", "BTC", "NYSE:KO:USD:ACCION", "BCBA:GGAL::"}))
        << "the later copy of a completed key goes";
    EXPECT_EQ(p.book.selected, "NYSE:KO:USD:ACCION");
    EXPECT_EQ(p.book.alerts[0].key, "NYSE:KO:USD:ACCION");
    EXPECT_EQ(p.workspace.draft, (std::vector<std::string>{"NYSE:KO:USD:ACCION", "BTC", "NYSE:KO:USD:ACCION"}))
        << "the edited list is not de-duplicated";
    files::finish_saves();
    auto loaded = book::Book::load();
    EXPECT_EQ(loaded.keys, p.book.keys);

    auto completed = std::filesystem::last_write_time(book_file());
    p.receive_prices({make_quote("NYSE:KO:USD:ACCION")}, true);
    files::finish_saves();
    EXPECT_EQ(std::filesystem::last_write_time(book_file()), completed) << "a completed key is completed once";
}

// A key completed while the edited list holding it is on its way to the disk is completed in
// that list too: the book and the file get it whole, and the editor moves on to the watchlist.
TEST_F(FavoriteKeysInPet, AKeyCompletedWhileItsListIsSavedIsSavedWhole) {
    auto& p = start();
    p.book.keys = {"BTC", "NYSE:KO::"};
    act(Action::EditList{});
    p.workspace.draft = {"NYSE:KO::"};
    {
        HeldWrites held;
        act(Action::SaveList{});
        // Without this wait the prices could arrive before the save has begun, and the test would
        // miss the overlap it is about.
        held.wait_until_held();
        p.receive_prices({make_quote("NYSE:KO:USD:ACCION")}, true);
    }
    settle_saves();
    EXPECT_EQ(p.page, PanelPage::Watchlist);
    EXPECT_EQ(p.book.keys, std::vector<std::string>{"NYSE:KO:USD:ACCION"});
    EXPECT_EQ(book::Book::load().keys, p.book.keys);
}

TEST_F(FavoriteKeysInPet, ACryptoBatchCompletesNothing) {
    auto& p = start();
    p.book.keys = {"Cripto:BTC::"};
    p.receive_prices({make_quote("BTC")}, false);
    EXPECT_EQ(p.book.keys, std::vector<std::string>{"Cripto:BTC::"});
    files::finish_saves();
    // The book was never saved here, so a file would mean that the batch caused a save.
    EXPECT_FALSE(std::filesystem::exists(book_file()));
}

// The merge of a confirmed change, as the page hands it over on Applied.
struct FavoriteMerge : FavoritePet {
    // The list editor is opened first because the merge works on its draft; the page is then set
    // directly, without going through an action.
    void SetUp() override {
        FavoritePet::SetUp();
        start();
        act(Action::EditList{});
        pet->page = PanelPage::Favorites;
    }
};

TEST_F(FavoriteMerge, RemovalsTakeEveryKeyOfTheItemAndAdditionsComeOnce) {
    pet->quotes = {make_quote("NASDAQ:AAPL:USD:CEDEAR")};
    pet->book.selected = "NYSE:SPY:USD:ETF";
    pet->workspace.draft = {"BTC", "NYSE:SPY:USD:ETF", "NYSE:SPY::", "NASDAQ:AMD:USD:ACCION", "ggal"};
    // The first list is added, the second removed. AMD is already in the draft and is skipped,
    // AAPL takes its full key from the quote, and KO, given twice without a quote, is added once
    // as pending. Removing SPY takes both its full and its pending key; BTC stays, since its key
    // names no market.
    pet->finish_favorites({"t",
                           "Lumo",
                           {{"AMD", "NASDAQ"}, {"AAPL", "NASDAQ"}, {"KO", "NYSE"}, {"KO", "NYSE"}},
                           {{"SPY", "NYSE"}, {"BTC", "Cripto"}}});
    settle_saves();
    EXPECT_EQ(pet->page, PanelPage::Watchlist);
    EXPECT_EQ(pet->book.keys, (std::vector<std::string>{"BTC", "NASDAQ:AMD:USD:ACCION", "ggal",
                                                        "NASDAQ:AAPL:USD:CEDEAR", "NYSE:KO::"}));
    EXPECT_EQ(pet->book.selected, "BTC") << "the removed selection falls to the first key";
    EXPECT_EQ(book::Book::load().keys, pet->book.keys);
    // The new symbols go out before the refresh, once each for the whole merge.
    EXPECT_EQ(sent(), (std::vector<std::size_t>{kind<watcher::Command::Symbols>(), kind<watcher::Command::Refresh>()}));
}

} // namespace
