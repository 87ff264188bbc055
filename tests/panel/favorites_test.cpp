/*
 * Checks the logic behind syncing a watchlist with a broker's favourites lists, first as plain
 * functions on keys and items, then as a page driven by actions. The page tests share one fixture:
 * it sends the actions that open the page, then hands it a Lists report directly in place of a
 * worker's answer. From there a list is chosen or named, additions and removals are planned, the
 * plan goes out for a preview, and a pointer click confirms it. The sync handle takes one request
 * at a time, so tests that need a second request first swap in a fresh, idle handle. Stage, plan,
 * notice and the handle's flags are read back after the steps.
 */
#include "src/panel/favorites.h"

#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "tests/favorite_pet.h"

namespace fav = panel::favorites;
using favorite_sync::Item;
using favorite_sync::List;
using Keys = std::vector<std::string>;
using Items = std::vector<Item>;

namespace {

// Item functions

TEST(FavoriteItems, OnlyBrokerKeysOfTheThreeMarketsBecomeItems) {
    // Keys are split at colons and the market must match exactly, so "nyse:KO::" is dropped, as
    // are the bare "BTC", the empty symbol in "NASDAQ::" and the crypto key. Duplicates collapse
    // to the first position: two SPY keys and two GGAL keys give one item apiece, whatever their
    // currency and type fields hold.
    EXPECT_EQ(fav::favorites(Keys{"BTC", "NYSE:SPY:USD:ETF", "NYSE:SPY::", "nyse:KO::", "BCBA:GGAL",
                                  "NASDAQ::", "Cripto:BTC::", "BCBA:GGAL:ARS:ACCION", "NASDAQ:AAPL:USD:CEDEAR"}),
              (Items{{"SPY", "NYSE"}, {"GGAL", "BCBA"}, {"AAPL", "NASDAQ"}}));
    // Two items are the same when both symbol and market match after ASCII case folding. This is
    // looser than reading a key, where a lower-case market is refused.
    EXPECT_TRUE(fav::same({"brk.b", "nyse"}, {"BRK.B", "NYSE"}));
    EXPECT_FALSE(fav::same({"ÑU", "BCBA"}, {"ñu", "BCBA"})) << "only ASCII letters fold";
    // Whether an item can be removed depends on its market, compared here without regard to case,
    // so items of the crypto market stay out of reach of a removal.
    EXPECT_TRUE(fav::removable({"KO", "nyse"}));
    EXPECT_FALSE(fav::removable({"BTC", "Cripto"}));
}

// A typed ticker is trimmed at both ends and upper-cased before it is judged. ASCII letters,
// digits and dots pass, up to 12 characters: "ABCDEFGHIJKL" has exactly 12 and is kept, one letter
// more gives nullopt. Blanks inside, "$" and "ñ" are refused, not stripped.
TEST(FavoriteItems, ATickerTypedByHand) {
    struct Case {
        std::string_view text;
        std::optional<std::string> symbol;
    };
    const Case cases[] = {
        {" ggal ", "GGAL"},
        {"brk.b", "BRK.B"},
        {"AL30", "AL30"},
        {"ABCDEFGHIJKL", "ABCDEFGHIJKL"},
        {"ABCDEFGHIJKLM", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"GG AL", std::nullopt},
        {"AB$", std::nullopt},
        {"ñu", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto item = fav::manual(c.text, "NYSE");
        // This must be the fatal form: when the two sides disagree, the lines below would read the
        // expected symbol out of an empty optional.
        ASSERT_EQ(item.has_value(), c.symbol.has_value());
        if (item) {
            EXPECT_EQ(*item, (Item{*c.symbol, "NYSE"}));
        }
    }
}

// The plan comes from comparing saved keys with draft keys, then with the broker's list. An
// addition is in the draft, was not saved and is not listed; a removal was saved, is gone from the
// draft and is still listed.
TEST(FavoriteItems, ChangesAreWhatTheEditorChangedSinceTheLastSave) {
    const Items list{{"GGAL", "BCBA"}, {"spy", "NYSE"}, {"AAPL", "NASDAQ"}};
    // KO is in both key sets, so it is no change even though the list lacks it. AAPL is new in the
    // draft but already listed, and BTC is no item at all, which leaves AMD as the one addition.
    auto planned = fav::changes(Keys{"BCBA:GGAL::", "NYSE:SPY:USD:ETF", "NYSE:KO::"},
                                Keys{"NYSE:KO::", "NASDAQ:AMD::", "NASDAQ:AAPL::", "BTC"}, list);
    EXPECT_EQ(planned.add, (Items{{"AMD", "NASDAQ"}})) << "KO was saved, AAPL is listed";
    // Removals are expected in the list's own spelling: the saved key says SPY, the list says
    // "spy", and the planned item is "spy".
    EXPECT_EQ(planned.remove, (Items{{"GGAL", "BCBA"}, {"spy", "NYSE"}}));
    auto untouched = fav::changes(Keys{"NYSE:KO::"}, Keys{"NYSE:KO::"}, list);
    EXPECT_TRUE(untouched.add.empty() && untouched.remove.empty());
}

// kept() is the chosen list without the planned removals, and local_only() is what the given keys
// hold beyond the list and the planned additions. The positions that Remove and Include take count
// through these two results, so their order matters.
TEST(FavoriteItems, KeptAndLocalOnly) {
    fav::Manager m;
    m.lists = {{"fav-1", "L", {{"GGAL", "BCBA"}, {"BTC", "Cripto"}, {"KO", "NYSE"}}}};
    m.choice = 0;
    // The removal is spelled in lower case on purpose: it still has to take KO out of kept(), so
    // the match folds case.
    m.remove = {{"ko", "NYSE"}};
    m.add = {{"AMD", "NASDAQ"}};
    EXPECT_EQ(m.kept(), (Items{{"GGAL", "BCBA"}, {"BTC", "Cripto"}}));
    // AMD drops out because it is planned as an addition, KO and GGAL because they are listed, and
    // BTC because it makes no item. The two SPY keys then count once.
    EXPECT_EQ(m.local_only(Keys{"NASDAQ:AMD::", "NYSE:KO::", "BCBA:GGAL::", "BTC", "NYSE:SPY::", "NYSE:SPY:USD:ETF"}),
              (Items{{"SPY", "NYSE"}}))
        << "the listed KO is not local, though planned for removal";
    // Without a choice the plan is for a new list, which has nothing to keep.
    m.choice.reset();
    EXPECT_TRUE(m.kept().empty());
}

// Counting starts from the draft, not from the broker's list. Five keys, minus GGAL, plus AMD
// gives 5; PEP is in the draft already and adds nothing. The removal is written "ggal" and "bcba",
// so matching folds case here too.
TEST(FavoriteItems, TheMergedListCountsWhatItWillHold) {
    const Keys draft{"BCBA:GGAL::", "NYSE:SPY:USD:ETF", "BTC", "NYSE:PEP::", "nyse:KO::"};
    const Items listed{{"GGAL", "BCBA"}, {"SPY", "NYSE"}};
    const favorite_sync::Preview preview{"t", "L", {{"PEP", "NYSE"}, {"AMD", "NASDAQ"}}, {{"ggal", "bcba"}}};
    auto counts = fav::merged(draft, preview, listed);
    EXPECT_EQ(counts.size, 5u) << "GGAL goes, AMD comes, PEP is there already";
    EXPECT_EQ(counts.local_only, 2u) << "BTC and the key of an unknown market";
    // GGAL is listed but neither in the draft nor among the preview's additions, so it does not
    // enter the size: the result is 1, not 2.
    auto nothing = fav::merged(Keys{"NYSE:SPY::"}, {"t", "L", {}, {}}, listed);
    EXPECT_EQ(nothing.size, 1u);
    EXPECT_EQ(nothing.local_only, 0u);
}

// One takes the singular, zero symbols get their own wording, and a tally leaves out the side that
// is zero. Only when both are zero does it fall back to "0 altas", so the text is not empty.
TEST(FavoriteTexts, CountsReadAsSpanish) {
    EXPECT_EQ(fav::symbols(0), "Sin símbolos");
    EXPECT_EQ(fav::symbols(1), "1 símbolo");
    EXPECT_EQ(fav::symbols(42), "42 símbolos");
    EXPECT_EQ(fav::tally(1, 2), "1 alta · 2 bajas");
    EXPECT_EQ(fav::tally(0, 3), "3 bajas");
    EXPECT_EQ(fav::tally(0, 0), "0 altas");
    EXPECT_EQ(fav::tally(2, 1), "2 altas · 1 baja");
    EXPECT_EQ(fav::tally(1, 0), "1 alta");
}

// The page in Pet

// Opens the page from the given page with the broker's lists as if the worker had read them.
struct FavoritePage : FavoritePet {
    // The second name carries blanks around it so that the naming tests can show that a clash is
    // found despite blanks and case.
    const std::vector<List> broker{{"fav-1", "Mis favoritos", {{"GGAL", "BCBA"}, {"AAPL", "NASDAQ"}, {"SPY", "NYSE"}}},
                                   {"fav-2", " Lumo ", {{"NVDA", "NASDAQ"}}}};

    void SetUp() override {
        FavoritePet::SetUp();
        // The worker these tests start finds no key file and never reports: no tick runs.
        start();
        // These keys have to be in place before the page opens, because the draft begins as a copy
        // of them when the page is reached from the watchlist.
        pet->book.keys = {"BCBA:GGAL::", "NYSE:SPY:USD:ETF", "BTC"};
    }
    void open(std::vector<List> lists, PanelPage from = PanelPage::Watchlist) {
        if (from == PanelPage::ListEditor) act(Action::EditList{});
        else act(Action::OpenWatchlist{});
        favorite(FavoriteAction::Open);
        ASSERT_EQ(pet->page, PanelPage::Favorites);
        // The report goes straight to the page and does not pass through the sync handle, so the
        // handle stays busy with the Load that opening sent. Tests that go on to send another
        // request have to replace the handle first.
        pet->take_favorites_report({favorite_sync::Event::Lists{std::move(lists)}}, *window);
    }
    fav::Manager& m() { return pet->favorites; }
    std::string& notice() { return pet->workspace.message; }
};

// With the draft equal to the saved keys there is no edit to propose, so choosing a list gives an
// empty plan. Positions past the end leave things as they were: ChooseList 2 with two lists, and
// Include 0 with no local-only item.
TEST_F(FavoritePage, OpeningFromTheWatchlistProposesNothingYetOffersEverything) {
    open(broker);
    EXPECT_EQ(pet->workspace.draft, pet->book.keys) << "the edited list starts as the saved one";
    EXPECT_TRUE(pet->favorite_sync.busy) << "Load was sent";
    EXPECT_EQ(m().stage, FavoriteStage::ChooseList);
    favorite(FavoriteAction::ChooseList, 2);
    EXPECT_EQ(m().stage, FavoriteStage::ChooseList) << "no such list";
    favorite(FavoriteAction::ChooseList, 0);
    EXPECT_EQ(m().stage, FavoriteStage::Changes);
    EXPECT_TRUE(m().add.empty() && m().remove.empty());
    // The number is a position in the chosen list: GGAL is 0, AAPL 1, SPY 2.
    favorite(FavoriteAction::Remove, 1);
    EXPECT_EQ(m().remove, (Items{{"AAPL", "NASDAQ"}}));
    favorite(FavoriteAction::Include, 0);
    EXPECT_TRUE(m().add.empty()) << "GGAL and SPY are listed already: nothing is local only";
}

// Opening the page with text in the editor's entry stores the normalised ticker as pending and
// empties the entry. The ticker cannot be placed until a list is known, so the choice leads to
// AddTicker with the entry filled again, and a successful Continue clears it.
TEST_F(FavoritePage, ATickerTypedInTheEditorWaitsToBeAddedAfterTheChoice) {
    act(Action::EditList{});
    pet->workspace.input = "ggal";
    favorite(FavoriteAction::Open);
    EXPECT_EQ(m().pending, "GGAL");
    EXPECT_EQ(pet->workspace.input, "");
    pet->take_favorites_report({favorite_sync::Event::Lists{broker}}, *window);
    // The second list is chosen because the first already holds GGAL, and adding it there would be
    // refused.
    favorite(FavoriteAction::ChooseList, 1);
    EXPECT_EQ(m().stage, FavoriteStage::AddTicker);
    EXPECT_EQ(pet->workspace.input, "GGAL");
    EXPECT_EQ(fav::markets[m().market], "BCBA");
    favorite(FavoriteAction::Continue);
    EXPECT_EQ(m().add, (Items{{"GGAL", "BCBA"}}));
    EXPECT_EQ(m().stage, FavoriteStage::Changes);
    EXPECT_FALSE(m().pending);
}

// A name is trimmed, an empty one becomes "Lumo", and then both the characters and a clash with
// the broker's names are checked. The clash ignores case and outer blanks, so the blank entry
// collides with " Lumo ", while the notice quotes the name as it was asked for.
TEST_F(FavoritePage, NamingANewList) {
    struct Case {
        std::string_view name, typed;
        std::optional<std::string> named; // nullopt: refused with the notice
        std::string notice;
    };
    const std::string bad = "Usá letras, números, espacios, puntos o guiones.";
    const std::string eighty(80, 'a');
    // The limit of 80 counts characters, not bytes: in UTF-8 "ñ" takes two bytes, so this string
    // is 160 bytes long and must still pass. The fill constructor used for the plain letters
    // repeats a single char, hence the loop.
    std::string accented;
    for (int i = 0; i < 80; ++i) accented += "ñ";
    const Case cases[] = {
        {"empty, and the broker has a Lumo", "   ", std::nullopt,
         "Ya tenés una lista «Lumo». Elegila o usá otro nombre."},
        {"trimmed", "  Mi lista  ", "Mi lista", ""},
        {"accents, space and digit", "Cartera Ñandú 2", "Cartera Ñandú 2", ""},
        {"80 characters", eighty, eighty, ""},
        {"80 accented letters", accented, accented, ""},
        {"81 characters", eighty + "b", std::nullopt, bad},
        {"81 accented letters", accented + "ñ", std::nullopt, bad},
        {"a slash", "a/b", std::nullopt, bad},
        {"dots, underscores and dashes", "a.b_c-d", "a.b_c-d", ""},
        {"a name the broker has, other case and blanks", "lumo", std::nullopt,
         "Ya tenés una lista «lumo». Elegila o usá otro nombre."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        act(Action::OpenWatchlist{});
        open(broker);
        favorite(FavoriteAction::NewList);
        ASSERT_EQ(m().stage, FavoriteStage::NameList);
        pet->workspace.input = std::string(c.typed);
        favorite(FavoriteAction::Continue);
        // An accepted name moves on to Changes with no choice set, and that empty choice is what
        // marks the plan as one for a new list.
        if (c.named) {
            EXPECT_EQ(m().stage, FavoriteStage::Changes);
            EXPECT_EQ(m().name, *c.named);
            EXPECT_FALSE(m().choice);
            EXPECT_EQ(notice(), "");
        } else {
            EXPECT_EQ(m().stage, FavoriteStage::NameList);
            EXPECT_EQ(notice(), c.notice);
        }
    }
    act(Action::OpenWatchlist{});
    // The last case left "lumo" in the entry. Getting "Lumo" below shows that the old text is not
    // reused, and that the default name passes when no list of that name exists.
    open({});
    EXPECT_EQ(m().stage, FavoriteStage::NameList) << "without broker lists the page starts by naming";
    favorite(FavoriteAction::Continue);
    EXPECT_EQ(m().name, "Lumo");
    EXPECT_EQ(m().stage, FavoriteStage::Changes);
}

// An accepted ticker either joins the additions or, when it was planned for removal, just cancels
// that removal: "aapl" leaves AMD as the only addition and SPY as the only removal. A refused one
// leaves the plan untouched, keeps the AddTicker stage and sets a notice.
TEST_F(FavoritePage, AddingATickerByHand) {
    struct Case {
        std::string_view name, typed;
        std::uint8_t market;
        Items add, remove;
        std::string_view notice;
    };
    // Planned before each case: AMD added, SPY and AAPL removed from "Mis favoritos".
    const Case cases[] = {
        {"a new one", " ko ", 2, {{"AMD", "NASDAQ"}, {"KO", "NYSE"}}, {{"SPY", "NYSE"}, {"AAPL", "NASDAQ"}}, ""},
        {"one planned for removal", "aapl", 1, {{"AMD", "NASDAQ"}}, {{"SPY", "NYSE"}}, ""},
        {"one in the list",
         "ggal",
         0,
         {{"AMD", "NASDAQ"}},
         {{"SPY", "NYSE"}, {"AAPL", "NASDAQ"}},
         "GGAL · BCBA ya está en la lista."},
        {"one already added",
         "amd",
         1,
         {{"AMD", "NASDAQ"}},
         {{"SPY", "NYSE"}, {"AAPL", "NASDAQ"}},
         "AMD · NASDAQ ya está en la lista."},
        {"not a ticker",
         "  ",
         0,
         {{"AMD", "NASDAQ"}},
         {{"SPY", "NYSE"}, {"AAPL", "NASDAQ"}},
         "Escribí un ticker válido, como GGAL."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        act(Action::OpenWatchlist{});
        open(broker);
        favorite(FavoriteAction::ChooseList, 0);
        // The plan is written by hand because draft and saved keys are equal, so choosing the list
        // proposes nothing.
        m().add = {{"AMD", "NASDAQ"}};
        m().remove = {{"SPY", "NYSE"}, {"AAPL", "NASDAQ"}};
        favorite(FavoriteAction::AddByTicker);
        // The valid positions are 0 to 2, so 3 is ignored. That the market is 0 afterwards also
        // shows that the choice of the case before, such as NYSE at 2, does not carry over.
        favorite(FavoriteAction::ChooseMarket, 3);
        EXPECT_EQ(m().market, 0) << "no fourth market";
        favorite(FavoriteAction::ChooseMarket, c.market);
        pet->workspace.input = std::string(c.typed);
        favorite(FavoriteAction::Continue);
        EXPECT_EQ(m().add, c.add);
        EXPECT_EQ(m().remove, c.remove);
        EXPECT_EQ(notice(), c.notice);
        // Notice and stage go together: an empty notice means the ticker was taken and the page
        // went back to Changes.
        EXPECT_EQ(m().stage, c.notice.empty() ? FavoriteStage::Changes : FavoriteStage::AddTicker);
    }
}

TEST_F(FavoritePage, IncludeRemoveAndDiscardByPosition) {
    pet->book.keys = {"NYSE:KO::", "NASDAQ:AMD::", "NYSE:SPY:USD:ETF"};
    act(Action::EditList{});
    // The draft is edited after entering the editor and the page is opened from there, since
    // opening from the watchlist would start from the saved keys. PEP and XOM are unsaved, so they
    // become the proposed additions.
    pet->workspace.draft = {"NYSE:KO::", "NASDAQ:AMD::", "NYSE:SPY:USD:ETF", "NYSE:PEP::", "NYSE:XOM::"};
    favorite(FavoriteAction::Open);
    std::vector<List> lists{{"fav-1", "L", {{"BTC", "Cripto"}, {"SPY", "NYSE"}, {"AAPL", "NASDAQ"}}}};
    pet->take_favorites_report({favorite_sync::Event::Lists{lists}}, *window);
    favorite(FavoriteAction::ChooseList, 0);
    EXPECT_EQ(m().add, (Items{{"PEP", "NYSE"}, {"XOM", "NYSE"}}));
    favorite(FavoriteAction::Remove, 0);
    EXPECT_TRUE(m().remove.empty()) << "a crypto item cannot be removed";
    // Positions run over the kept items, where BTC is 0, SPY 1 and AAPL 2. BTC still takes a
    // number although it cannot be removed.
    favorite(FavoriteAction::Remove, 2);
    EXPECT_EQ(m().remove, (Items{{"AAPL", "NASDAQ"}}));
    // The local-only items are KO and AMD, in draft order, so 1 means AMD. Once it is added the
    // rest move up and KO becomes 0, which is why the same call does nothing the second time.
    favorite(FavoriteAction::Include, 1);
    EXPECT_EQ(m().add, (Items{{"PEP", "NYSE"}, {"XOM", "NYSE"}, {"AMD", "NASDAQ"}}));
    favorite(FavoriteAction::Include, 1);
    EXPECT_EQ(m().add.size(), 3u) << "only KO is local only now";
    favorite(FavoriteAction::IncludeAll);
    EXPECT_EQ(m().add.back(), (Item{"KO", "NYSE"}));
    // Discard numbers the additions first and the removals after them. With PEP, XOM, AMD and KO
    // as 0 to 3, position 4 is the AAPL removal.
    favorite(FavoriteAction::Discard, 4);
    EXPECT_TRUE(m().remove.empty()) << "past the additions: the removal";
    favorite(FavoriteAction::Discard, 0);
    EXPECT_EQ(m().add, (Items{{"XOM", "NYSE"}, {"AMD", "NASDAQ"}, {"KO", "NYSE"}}));
    favorite(FavoriteAction::Discard, 9);
    EXPECT_EQ(m().add.size(), 3u);
}

// A plan for an existing list may hold 20 changes and one for a new list 50, both inclusive. Above
// that the page stays on Changes and names the limit; an empty plan also stays there, but without
// a notice.
TEST_F(FavoritePage, ReviewLimitsAndThePlanSent) {
    // Builds distinct items T0, T1 and so on, so that no two of them can count as the same change.
    auto planned = [](std::size_t count) {
        Items items;
        for (std::size_t i = 0; i < count; ++i) items.push_back({"T" + std::to_string(i), "NYSE"});
        return items;
    };
    struct Case {
        std::string_view name;
        bool new_list;
        std::size_t count;
        bool sent;
    };
    const Case cases[] = {
        {"20 on a list", false, 20, true},    {"21 on a list", false, 21, false},
        {"50 on a new list", true, 50, true}, {"51 on a new list", true, 51, false},
        {"nothing planned", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        act(Action::OpenWatchlist{});
        open(broker);
        if (c.new_list) {
            favorite(FavoriteAction::NewList);
            pet->workspace.input = "Nueva";
            favorite(FavoriteAction::Continue);
        } else {
            favorite(FavoriteAction::ChooseList, 1);
        }
        ASSERT_EQ(m().stage, FavoriteStage::Changes);
        // The Load sent by opening would still keep the old handle busy, and the busy flag checked
        // below could not then tell whether Review sent anything.
        pet->favorite_sync = favorite_sync::FavoriteSync{}; // no worker: the plan waits in the handle's busy flag
        m().add = planned(c.count);
        favorite(FavoriteAction::Review);
        EXPECT_EQ(m().stage, c.sent ? FavoriteStage::Preparing : FavoriteStage::Changes);
        EXPECT_EQ(pet->favorite_sync.busy, c.sent);
        auto limit = c.new_list ? "Revisá hasta 50 cambios por vez." : "Revisá hasta 20 cambios por vez.";
        EXPECT_EQ(notice(), c.sent || c.count == 0 ? "" : limit);
    }
}

// Volver goes one step back inside the page where there is one and otherwise leaves for the list
// editor. Naming depends on the broker's lists: with some it returns to the choice, without them
// there is nothing to return to. Saving is the exception that stays put, though its notice is
// cleared too.
TEST_F(FavoritePage, VolverByStage) {
    struct Case {
        std::string_view name;
        FavoriteStage stage;
        bool lists, new_list;
        std::optional<FavoriteStage> to; // nullopt: the list editor
    };
    const Case cases[] = {
        {"loading", FavoriteStage::Loading, true, false, std::nullopt},
        {"load failed", FavoriteStage::LoadFailed, true, false, std::nullopt},
        {"choosing", FavoriteStage::ChooseList, true, false, std::nullopt},
        {"naming with lists", FavoriteStage::NameList, true, true, FavoriteStage::ChooseList},
        {"naming without lists", FavoriteStage::NameList, false, true, std::nullopt},
        {"changes of a new list", FavoriteStage::Changes, false, true, FavoriteStage::NameList},
        {"changes of a list", FavoriteStage::Changes, true, false, FavoriteStage::ChooseList},
        {"adding by ticker", FavoriteStage::AddTicker, true, false, FavoriteStage::Changes},
        {"preparing", FavoriteStage::Preparing, true, false, std::nullopt},
        {"review", FavoriteStage::Review, true, false, FavoriteStage::Changes},
        {"saving", FavoriteStage::Saving, true, false, FavoriteStage::Saving},
        {"unconfirmed", FavoriteStage::Unconfirmed, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        act(Action::OpenWatchlist{});
        open(c.lists ? broker : std::vector<List>{});
        // The stage is written directly, and the fields around it are filled in all cases, so that
        // the checks below can tell what Volver clears from what it leaves alone.
        m().stage = c.stage;
        m().choice = c.new_list ? std::nullopt : std::optional<std::size_t>(0);
        m().name = "Nueva";
        m().preview = favorite_sync::Preview{"t", "Mis favoritos", {}, {}};
        m().previewed_at = now();
        pet->workspace.input = "x";
        notice() = "aviso";
        act(Action::Back{});
        if (!c.to) {
            EXPECT_EQ(pet->page, PanelPage::ListEditor);
            EXPECT_EQ(m().stage, FavoriteStage::Loading) << "leaving resets the page";
            // Opening left a Load in flight, so an idle handle here can only come from leaving the
            // page.
            EXPECT_FALSE(pet->favorite_sync.busy) << "and closes the worker";
            continue;
        }
        EXPECT_EQ(pet->page, PanelPage::Favorites);
        EXPECT_EQ(m().stage, *c.to);
        EXPECT_EQ(notice(), "");
        // Going back to the name puts the chosen one in the entry again, in place of the "x"
        // written above, so it can be edited rather than retyped.
        if (c.stage == FavoriteStage::Changes && c.new_list) {
            EXPECT_EQ(pet->workspace.input, "Nueva");
        }
        // A preview stands for one sent plan. Back on Changes the plan may be edited, so the
        // preview and its arrival time are both dropped.
        if (c.stage == FavoriteStage::Review) {
            EXPECT_FALSE(m().preview || m().previewed_at);
            EXPECT_EQ(pet->workspace.input, "x") << "the entry stays";
        }
    }
}

// The limit excludes its own end: at 59.9 s the click still saves, at exactly 60 s it is refused
// and the page returns to Changes with a notice. A keyboard or right-button click is ignored
// without one and the review stays open.
TEST_F(FavoritePage, TheReviewExpiresSixtySecondsAfterThePreviewArrived) {
    const ui::ClickEvent pointer{};
    ui::ClickEvent keyboard{}, secondary{};
    keyboard.keyboard = true;
    secondary.button = ui::MouseButton::Right;
    struct Case {
        std::string_view name;
        std::chrono::milliseconds age;
        // Held by reference, so the three events above have to be declared before the table and
        // outlive it.
        const ui::ClickEvent& click;
        FavoriteStage stage;
        std::string_view notice;
    };
    const Case cases[] = {
        {"59.9 s", std::chrono::milliseconds(59'900), pointer, FavoriteStage::Saving, ""},
        {"60 s", std::chrono::milliseconds(60'000), pointer, FavoriteStage::Changes,
         "La revisión venció. Volvé a revisar los cambios."},
        {"keyboard", std::chrono::milliseconds(0), keyboard, FavoriteStage::Review, ""},
        {"secondary button", std::chrono::milliseconds(0), secondary, FavoriteStage::Review, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        act(Action::OpenWatchlist{});
        open(broker);
        favorite(FavoriteAction::ChooseList, 0);
        favorite(FavoriteAction::Remove, 0);
        // The Load from opening is still in flight, and a busy handle would not take the Review
        // request.
        pet->favorite_sync = favorite_sync::FavoriteSync{};
        favorite(FavoriteAction::Review);
        // Clearing the busy flag matters for the confirm below: a handle that still has a request
        // in flight refuses it, and the page would return to Changes instead of Saving.
        pet->favorite_sync.receive(); // the handle reports that no worker answered; the page waits on
        pet->take_favorites_report({favorite_sync::Event::Preview{{"t", "Mis favoritos", {}, {{"GGAL", "BCBA"}}}}},
                                   *window);
        ASSERT_EQ(m().stage, FavoriteStage::Review);
        // The clock moves after the preview has been delivered, because the age is measured from
        // that arrival and not from when Review was sent.
        advance(c.age);
        pet->confirm_favorites(c.click, *window);
        EXPECT_EQ(m().stage, c.stage);
        EXPECT_EQ(notice(), c.notice);
        EXPECT_EQ(pet->favorite_sync.confirming, c.stage == FavoriteStage::Saving);
        EXPECT_EQ(m().remove, (Items{{"GGAL", "BCBA"}})) << "the plan stays intact";
        // Drops the confirming flag that an accepted click has set, so the next case starts from
        // an idle handle.
        pet->favorite_sync = favorite_sync::FavoriteSync{};
    }
}

// A confirm that cannot be sent must not leave the page in Saving, where Volver has no effect. The
// page returns to Changes, drops the preview and asks for another review.
TEST_F(FavoritePage, AConfirmTheHandleRefusesGoesBackToTheChanges) {
    open(broker);
    m().stage = FavoriteStage::Review;
    m().preview = favorite_sync::Preview{"t", "Mis favoritos", {}, {}};
    m().previewed_at = now();
    ASSERT_TRUE(pet->favorite_sync.busy) << "the Load is still in flight";
    pet->confirm_favorites({}, *window);
    EXPECT_EQ(m().stage, FavoriteStage::Changes);
    EXPECT_FALSE(m().preview);
    EXPECT_EQ(notice(), "No pude enviar los cambios. Volvé a revisarlos.");
}

TEST_F(FavoritePage, ARetryReadsTheListsAgain) {
    open(broker);
    m().stage = FavoriteStage::Unconfirmed;
    m().problem = "x";
    // An idle handle is needed here, so that the busy flag below shows the Load sent by Retry and
    // not the one from opening.
    pet->favorite_sync = favorite_sync::FavoriteSync{};
    favorite(FavoriteAction::Retry);
    EXPECT_EQ(m().stage, FavoriteStage::Loading);
    // Lists and problem are emptied at once, so nothing from the failed attempt remains while the
    // new reading runs.
    EXPECT_TRUE(m().problem.empty() && m().lists.empty());
    EXPECT_TRUE(pet->favorite_sync.busy);
    favorite(FavoriteAction::Retry);
    EXPECT_EQ(m().stage, FavoriteStage::Loading) << "only LoadFailed and Unconfirmed retry";
}

} // namespace
