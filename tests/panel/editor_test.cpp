// The list editor page with Pet as the root: which rows it shows for the entry and the mode,
// the rows' texts and toggles, the save button, the footers, and reordering by dragging and
// with the arrow keys, all through the framework's dispatch.
#include "src/panel.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include "tests/panel/panel_view.h"
#include "tests/quotes.h"

namespace {

// A market key holds four fields split by colons: market, ticker, currency and type. A crypto key
// is the bare symbol, such as "BTC". Rows carry the whole key in their id, so the tests look rows
// up by these strings.
const std::string spy = "NYSE:SPY:USD:ETF";
const std::string ggal = "BCBA:GGAL:ARS:ACCION";
const std::string aapl = "NASDAQ:AAPL:USD:ACCION";
const std::string msft = "NASDAQ:MSFT:USD:ACCION";

// The tests write straight into pet's state and then read the drawn elements, so a direct write
// needs a redraw() before the next lookup. Actions and clicks go through the helpers instead.
struct Editor : PanelView {
    // Opens the editor on a saved list of SPY, GGAL and BTC, with AAPL, MSFT and ETH to add.
    void edit(std::vector<std::string> keys = {spy, ggal, "BTC"}) {
        open();
        pet->book.keys = std::move(keys);
        pet->workspace.catalog = {spy, ggal, aapl, msft};
        pet->workspace.crypto_symbols = {"BTC", "ETH"};
        // The three saved keys cover three cases: SPY has a name and a price text, BTC has a quote
        // named like its ticker, and GGAL has no quote at all.
        auto spy_quote = make_quote(spy, {.name = "SPDR S&P 500 ETF Trust"});
        spy_quote.price_text = "512,30";
        pet->quotes = {spy_quote, make_quote("BTC", {.name = "BTC"})};
        // Dispatched after the book is filled, because the draft shown by the page starts from the
        // saved keys.
        act(Action::EditList{});
        ASSERT_EQ(pet->page, PanelPage::ListEditor);
    }
    // Replaces the whole entry text instead of adding keystrokes, then redraws so that the rows
    // match it.
    void type_in(std::string text) {
        pet->workspace.input = std::move(text);
        redraw();
    }
    // The rows of the list container in order, each as its key and its toggle's label.
    std::vector<std::string> rows() {
        std::vector<std::string> found;
        auto list = harness.find("matches");
        // Searching and adding draw "matches", the plain list draws "editor". With neither on
        // screen the result is empty, which the empty-state test accepts as no rows.
        if (!list) list = harness.find("editor");
        if (!list) return found;
        for (const auto& f : harness.all()) {
            // Keeps direct children of the list. For a list at L, "L/edit-BTC" stays and
            // "L/edit-BTC/toggle-symbol" is dropped, since the search for another slash starts
            // just after the one that joins the list to its child.
            if (!f.path.starts_with(list->path + "/edit-") ||
                f.path.find('/', list->path.size() + 1) != std::string::npos)
                continue;
            auto toggle = harness.find(f.path + "/toggle-symbol");
            // Dropping the five characters of "edit-" leaves the key. A row without a toggle gives
            // "?", so a comparison fails with a readable row instead of reading an empty optional.
            found.push_back(f.id.substr(5) + " · " + (toggle ? toggle->label : "?"));
        }
        return found;
    }
    // The result describes the frame it was taken from. After a hover, press or edit the tests ask
    // again to see the new style or label.
    std::optional<ui::testing::Found> in_row(const std::string& key, std::string_view id) {
        return harness.find("edit-" + key + "/" + std::string(id));
    }
    // A press on a row's grip, a move past the drag threshold and on to `to`, then held there.
    void drag_to(const std::string& key, ui::Point to) {
        auto handle = in_row(key, "reorder");
        ASSERT_TRUE(handle) << key;
        const auto from = handle->centre();
        harness.mouse_move(from);
        point_at(from, true);
        harness.mouse_down(from);
        // The small step of 6 comes first so that the drag has begun before the pointer reaches
        // the target. The button stays down at the end, so the caller can inspect the drag and
        // must finish it with drop().
        harness.mouse_move({from.x, from.y + 6}, true);
        harness.mouse_move(to, true);
    }
    // Ends what drag_to() began: the release goes through the dispatch, the fixture's pointer
    // state is set back to up, and a frame is drawn so that later lookups see the new order.
    void drop(ui::Point at) {
        harness.mouse_up(at);
        quiet_pointer.down = false;
        harness.frame();
    }
};

// The label names what a press would do, so "Quitar" in a row means the key is in the draft and
// "Agregar" means it is not. Within this namespace the name hides a global remove(const char*), so
// a literal argument lands here.
std::string remove(std::string_view ticker) { return fmt::format("Quitar {} de mi lista", ticker); }
std::string add(std::string_view ticker) { return fmt::format("Agregar {} a mi lista", ticker); }

TEST_F(Editor, ShowsTheDraftOrTheCandidatesForTheEntryAndTheMode) {
    struct Case {
        const char* name;
        std::string input;
        bool adding;
        std::vector<std::string> added; // appended to the draft first
        const char* container;
        const char* title;
        std::vector<std::string> rows;
        std::optional<std::string> enter; // the row with the Enter badge
        std::vector<std::string> fresh;   // rows marked "Nuevo"
    };
    // The mode follows from both inputs: any text, even blanks, searches, and so does adding with
    // an empty entry. Blanks filter nothing, so the three unlisted keys show, crypto first. In the
    // fourth case AAPL and then ETH join the draft, so ETH leads, AAPL follows and the unlisted
    // MSFT comes last.
    const Case cases[] = {
        {"list",
         "",
         false,
         {},
         "editor",
         "Editar lista",
         {spy + " · " + remove("SPY"), ggal + " · " + remove("GGAL"), "BTC · " + remove("BTC")},
         std::nullopt,
         {}},
        {"spaces search like add mode, yet have an Enter candidate",
         "  ",
         false,
         {},
         "matches",
         "Agregar símbolo",
         {"ETH · " + add("ETH"), aapl + " · " + add("AAPL"), msft + " · " + add("MSFT")},
         "ETH",
         {}},
        {"a listed ticker comes with the check",
         "btc",
         false,
         {},
         "matches",
         "Agregar símbolo",
         {"BTC · " + remove("BTC")},
         std::nullopt,
         {}},
        {"add mode: this edit's keys first, newest first",
         "",
         true,
         {aapl, "ETH"},
         "matches",
         "Agregar símbolo",
         {"ETH · " + remove("ETH"), aapl + " · " + remove("AAPL"), msft + " · " + add("MSFT")},
         std::nullopt,
         {"ETH", aapl}},
        {"the list marks unsaved keys",
         "",
         false,
         {aapl},
         "editor",
         "Editar lista",
         {spy + " · " + remove("SPY"), ggal + " · " + remove("GGAL"), "BTC · " + remove("BTC"),
          aapl + " · " + remove("AAPL")},
         std::nullopt,
         {aapl}},
    };
    edit();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one editor, so each starts from the saved keys again. Keys appended
        // after this are in the draft but not in the book, which is what earns them the "Nuevo"
        // mark.
        pet->workspace.draft = pet->book.keys;
        for (const auto& k : c.added) pet->workspace.draft.push_back(k);
        pet->workspace.adding = c.adding;
        type_in(c.input);
        EXPECT_TRUE(harness.find(c.container));
        EXPECT_TRUE(harness.find_text(c.title));
        EXPECT_EQ(rows(), c.rows);
        for (const auto& row : c.rows) {
            // Keys hold no spaces, so the text before the first one is the key: "ETH · Quitar ETH
            // de mi lista" gives "ETH".
            const std::string key = row.substr(0, row.find(' '));
            // An empty optional equals no key, so a case without an Enter candidate requires that
            // none of its rows has the badge.
            EXPECT_EQ(bool(in_row(key, "enter-badge")), c.enter == key) << key;
            const bool fresh = std::ranges::find(c.fresh, key) != c.fresh.end();
            // The mark has to follow the ticker directly, as in "ETH | Nuevo". A row not listed in
            // fresh must not start that way.
            EXPECT_EQ(joined("edit-" + key).starts_with(std::string(book::ticker(key)) + " | Nuevo"), fresh) << key;
        }
    }
    shot("editor-add-light");
}

TEST_F(Editor, EmptyStatesSayWhyNothingIsListed) {
    struct Case {
        const char* name;
        std::vector<std::string> draft;
        std::string input;
        bool adding, refreshing;
        std::string heading, text;
        bool favourites;
        const char* shot;
    };
    // Everything edit() offers, catalog and crypto together, so that add mode has nothing left to
    // propose.
    const std::vector<std::string> everything{spy, ggal, "BTC", aapl, msft, "ETH"};
    // The last two cases differ just in refreshing: with the same full draft, a running refresh
    // reads as still searching, a finished one as nothing left to add.
    const Case cases[] = {
        {"empty draft",
         {},
         "",
         false,
         false,
         "Tu lista quedó vacía",
         "Agregá al menos un símbolo para guardar.",
         false,
         "editor-empty-list"},
        {"no match",
         {spy},
         "zzz",
         false,
         false,
         "Sin coincidencias en Lumo",
         "Probá otro nombre o agregá el ticker en WEZ.",
         true,
         "editor-no-match"},
        {"still loading", everything, "", true, true, "Buscando símbolos…", "Esto tarda unos segundos.", false,
         "editor-searching"},
        {"all taken", everything, "", true, false, "No hay más símbolos para agregar",
         "Ya tenés todos los disponibles en tu lista.", false, "editor-all-listed"},
    };
    edit();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pet->workspace.draft = c.draft;
        // The book follows the draft so that no key counts as added in this edit. Otherwise add
        // mode would list AAPL, MSFT and ETH as fresh rows and the empty state would not appear.
        pet->book.keys = c.draft;
        pet->workspace.adding = c.adding;
        pet->refreshing = c.refreshing;
        type_in(c.input);
        EXPECT_TRUE(rows().empty());
        auto empty = texts("editor-empty");
        // Stops the test before the two index reads below if the heading or the text is absent.
        ASSERT_GE(empty.size(), 2u);
        EXPECT_EQ(empty[0], c.heading);
        EXPECT_EQ(empty[1], c.text);
        EXPECT_EQ(harness.find_text(c.text)->text_style.size, 12);
        EXPECT_EQ(bool(harness.find("Agregar en Favoritos WEZ")), c.favourites);
        shot(std::string(c.shot) + "-light");
    }
    // The last case had no favourites button, so the no-match state is set up again before the
    // click.
    pet->workspace.draft = {spy};
    type_in("zzz");
    click("Agregar en Favoritos WEZ");
    EXPECT_EQ(pet->page, PanelPage::Favorites); // the favourites page takes the draft over
    EXPECT_EQ(pet->workspace.draft, std::vector<std::string>{spy});
}

// A plain test without the fixture: the detail text is computed from its arguments and needs no
// window. The quote may be null.
TEST(InstrumentDetail, SaysMarketCurrencyTypeAndAnUntoldName) {
    const auto spy_quote = make_quote(spy, {.name = "SPDR S&P 500 ETF Trust"});
    const auto btc_quote = make_quote("BTC", {.name = "btc"});
    const auto unnamed = make_quote(spy);
    struct Case {
        std::string key;
        const watcher::Quote* quote;
        bool has_price;
        std::string detail;
    };
    // A name equal to the ticker apart from case is left out, as "btc" for BTC. An empty currency
    // becomes "—" while an empty type is dropped. A key without colons, even the empty one, reads
    // as crypto. The missing-price note depends on has_price, not on the quote pointer.
    const Case cases[] = {
        {spy, &spy_quote, true, "NYSE · USD · ETF · SPDR S&P 500 ETF Trust"},
        {spy, &unnamed, true, "NYSE · USD · ETF"},
        {"BCBA:GGAL::", nullptr, false, "BCBA · — · Sin cotización"},
        {"BCBA:GGAL:ARS", nullptr, true, "BCBA · ARS"},
        {"BTC", &btc_quote, true, "Cripto"},
        {"BTC", nullptr, false, "Cripto · Sin cotización"},
        {":::", nullptr, false, " · — · Sin cotización"},
        {"", nullptr, true, "Cripto"},
    };
    for (const auto& c : cases) EXPECT_EQ(panel::instrument_detail(c.key, c.quote, c.has_price), c.detail) << c.key;
}

TEST_F(Editor, RowsShowDetailsPricesAndLabels) {
    edit();
    // The joined text ends in the toggle's "×". GGAL, without a quote, has no price or currency
    // text after its detail.
    EXPECT_EQ(joined("edit-" + spy), "SPY | NYSE · USD · ETF · SPDR S&P 500 ETF Trust | 512,30 | USD | ×");
    EXPECT_EQ(joined("edit-" + ggal), "GGAL | BCBA · ARS · ACCION · Sin cotización | ×");
    EXPECT_FALSE(in_row(ggal, "edit-price")); // "—" has no price column
    EXPECT_EQ(in_row(spy, "reorder")->label, "Reordenar SPY. Usá las flechas arriba y abajo.");
    EXPECT_EQ(harness.find_text("512,30")->text_style.weight, 600);
    shot("editor-list-light");
    act(Action::SetTheme{tray::Theme::Dark});
    shot("editor-list-dark");

    type_in("sp");
    // In a search the listed row says so in words at the head of its detail. Its toggle is now the
    // check, which adds no text, so the string ends at the currency.
    EXPECT_EQ(joined("edit-" + spy), "SPY | En tu lista · NYSE · USD · ETF · SPDR S&P 500 ETF Trust | 512,30 | USD");
    EXPECT_FALSE(in_row(spy, "reorder"));
}

TEST_F(Editor, TogglesLookByKindAndEditTheDraft) {
    edit();
    auto& p = pet->palette;
    // AAPL enters the draft but not the book, so add mode keeps it visible with a check beside the
    // offered MSFT. Both kinds of toggle can then be compared in one frame.
    pet->workspace.adding = true;
    pet->workspace.draft.push_back(aapl);
    redraw();
    // Included (AAPL, new) and Offered (MSFT) side by side in the add search.
    auto check = in_row(aapl, "toggle-symbol");
    auto plus = in_row(msft, "toggle-symbol");
    ASSERT_TRUE(check && plus);
    EXPECT_EQ(check->style.background, colour(p.rise).with_alpha(0.12f));
    // The offered toggle deepens its accent tint step by step: 0.08 at rest, 0.16 under the
    // pointer, 0.24 while pressed.
    EXPECT_EQ(plus->style.background, colour(p.accent).with_alpha(0.08f));
    EXPECT_EQ(joined("edit-" + msft + "/toggle-symbol"), "+");
    harness.mouse_move(plus->centre());
    EXPECT_EQ(in_row(msft, "toggle-symbol")->style.background, colour(p.accent).with_alpha(0.16f));
    harness.mouse_down(plus->centre());
    EXPECT_EQ(in_row(msft, "toggle-symbol")->style.background, colour(p.accent).with_alpha(0.24f));
    // Planted between press and release, so its disappearance shows that the completed click
    // clears an old notice.
    pet->workspace.message = "Aviso viejo";
    harness.mouse_up(plus->centre());
    harness.frame();
    EXPECT_EQ(pet->workspace.draft.back(), msft);
    EXPECT_TRUE(pet->workspace.message.empty());
    // The click lands on a toggle, yet the panel holds the focus afterwards, so typing can go on.
    EXPECT_TRUE(pet->focus.is_focused(harness.window()));
    EXPECT_EQ(in_row(msft, "toggle-symbol")->label, remove("MSFT")); // now in the draft: the check

    // Taking out a key added in this edit turns its row back into an offer instead of removing it
    // from the add search.
    click("edit-" + aapl + "/toggle-symbol");
    EXPECT_EQ(in_row(aapl, "toggle-symbol")->label, add("AAPL"));
    EXPECT_EQ(std::ranges::count(pet->workspace.draft, aapl), 0);

    act(Action::SetAdding{false});
    auto cross = in_row(spy, "toggle-symbol");
    // In the plain list the toggle is a bare muted cross. It takes the fall colour under the
    // pointer, with a tint of 0.12, and 0.20 while pressed.
    EXPECT_FALSE(cross->style.background);
    EXPECT_EQ(cross->text_style.color, colour(p.muted));
    harness.mouse_move(cross->centre());
    cross = in_row(spy, "toggle-symbol");
    EXPECT_EQ(cross->style.background, colour(p.fall).with_alpha(0.12f));
    EXPECT_EQ(cross->text_style.color, colour(p.fall));
    harness.mouse_down(cross->centre());
    EXPECT_EQ(in_row(spy, "toggle-symbol")->style.background, colour(p.fall).with_alpha(0.20f));
    harness.mouse_up(cross->centre());
    harness.frame();
    // The edits add up: SPY, GGAL, BTC and AAPL gained MSFT, then lost AAPL, then SPY.
    EXPECT_EQ(pet->workspace.draft, (std::vector<std::string>{ggal, "BTC", msft}));
}

TEST_F(Editor, FortyRowsAtMostThenACount) {
    edit();
    // Both sides of the limit: 40 matches fill the list with no note, 41 still draw 40 rows and
    // report "1 más". The catalog is rebuilt each time so that the two runs do not add up.
    for (std::size_t extra : {40u, 41u}) {
        SCOPED_TRACE(extra);
        pet->workspace.catalog.clear();
        for (std::size_t i = 0; i < extra; ++i)
            pet->workspace.catalog.push_back(fmt::format("NYSE:X{:02}:USD:ACCION", i));
        type_in("x");
        EXPECT_EQ(rows().size(), 40u);
        EXPECT_EQ(bool(harness.find_text("1 más · Escribí para acotar")), extra == 41);
        EXPECT_TRUE(in_row("NYSE:X00:USD:ACCION", "enter-badge"));
    }
    shot("editor-search-light");
}

TEST_F(Editor, SaveOnlyAChangedNonEmptyDraft) {
    edit({spy, ggal});
    // Reads the state from the paint: a button filled with the surface colour is disabled. The
    // lookup is inside the lambda so that each call sees the current frame.
    auto save_enabled = [&] { return harness.find("Guardar acá")->style.background != colour(pet->palette.surface); };
    EXPECT_FALSE(save_enabled()) << "unchanged";
    EXPECT_TRUE(harness.find_text("Arrastrá para ordenar"));
    click("edit-" + ggal + "/toggle-symbol");
    EXPECT_TRUE(save_enabled()) << "last key removed";
    // The ordering hint needs at least two keys, and one is left here.
    EXPECT_FALSE(harness.find_text("Arrastrá para ordenar")) << "one key";
    // The removed key was the last one, so appending it restores the saved order exactly and there
    // is nothing to save.
    pet->workspace.draft.push_back(ggal);
    redraw();
    EXPECT_FALSE(save_enabled()) << "re-added at the end";
    pet->workspace.draft.clear();
    redraw();
    EXPECT_FALSE(save_enabled()) << "empty draft";

    // The same two keys in another order count as a change.
    pet->workspace.draft = {ggal, spy};
    redraw();
    click("Guardar acá");
    settle_saves();
    EXPECT_EQ(pet->book.keys, (std::vector<std::string>{ggal, spy}));
}

TEST_F(Editor, FootersSwitchTheModeAndModesKeepTheirOwnScroll) {
    std::vector<std::string> many;
    // Thirty rows overflow the list, so it can scroll. AAPL, added to the catalog below, is the
    // one key left to offer.
    for (int i = 0; i < 30; ++i) many.push_back(fmt::format("NYSE:K{:02}:USD:ACCION", i));
    edit(many);
    pet->workspace.catalog = many;
    pet->workspace.catalog.push_back(aapl);
    redraw();
    auto list = harness.find("editor");
    harness.scroll(list->centre(), {0, 200});
    // Kept as a number to compare after the trip through the search. Being above the list's top
    // shows that the scroll took effect.
    const float listed_top = harness.find("edit-" + many[0])->frame.origin.y;
    EXPECT_LT(listed_top, list->frame.origin.y);

    click("+ Agregar");
    EXPECT_TRUE(pet->workspace.adding);
    EXPECT_TRUE(harness.find("matches"));
    EXPECT_TRUE(harness.find("Ver mi lista"));
    // "k" matches all thirty tickers, so the search list is long too, and an offset carried over
    // from the other list would push its first row above the top.
    type_in("k");
    EXPECT_GT(harness.find("entry-text")->frame.size.height, 30) << "the search entry shows its text";
    const auto matches = harness.find("matches");
    EXPECT_GE(harness.find("edit-" + many[0])->frame.origin.y, matches->frame.origin.y) << "search starts at its top";

    click("Ver mi lista");
    // This footer clears the text as well as the flag, since leftover text alone would keep the
    // search showing.
    EXPECT_TRUE(pet->workspace.input.empty());
    EXPECT_FALSE(pet->workspace.adding);
    EXPECT_FLOAT_EQ(harness.find("edit-" + many[0])->frame.origin.y, listed_top) << "the list kept its offset";

    // The flag is still false here: text in the entry is enough to switch the page to the search.
    pet->workspace.input = "a"; // typed while the list shows
    redraw();
    EXPECT_TRUE(harness.find_text("Agregar símbolo"));
    EXPECT_TRUE(harness.find("matches"));
}

// A draft may repeat a key. Each copy gets its own row, but the toggle works by key, so one press
// takes out both SPY rows. "BCBA:GGAL::" shares a ticker with GGAL and still counts as a different
// key.
TEST_F(Editor, RepeatedKeysDrawAndGoTogether) {
    edit({spy, ggal, spy, "BCBA:GGAL::"});
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_TRUE(harness.find_text("BCBA · — · Sin cotización"));
    click("edit-" + spy + "/toggle-symbol");
    EXPECT_EQ(pet->workspace.draft, (std::vector<std::string>{ggal, "BCBA:GGAL::"}));
}

TEST_F(Editor, DroppingARowMovesItToTheTargetsPlace) {
    struct Case {
        std::size_t from, onto;
        std::vector<std::string> order;
    };
    // The dragged row ends at the index its target had. Going up from 2 to 0 it lands before the
    // target, going down from 0 to 2 it lands after it, and a drop on itself changes nothing.
    const Case cases[] = {
        {2, 0, {"BTC", spy, ggal}},
        {0, 2, {ggal, "BTC", spy}},
        {1, 1, {spy, ggal, "BTC"}},
    };
    edit();
    const auto window_at = std::pair{pet->desktop.frame.x, pet->desktop.frame.y};
    for (const auto& c : cases) {
        pet->workspace.draft = pet->book.keys;
        redraw();
        const auto& keys = pet->workspace.draft;
        // Copied because keys refers to the live draft, which the drop reorders.
        const std::string moved = keys[c.from], target = keys[c.onto];
        const auto at = harness.find("edit-" + target)->centre();
        drag_to(moved, at);
        drop(at);
        EXPECT_EQ(pet->workspace.draft, c.order) << c.from << " onto " << c.onto;
    }
    EXPECT_EQ((std::pair{pet->desktop.frame.x, pet->desktop.frame.y}), window_at) << "a row drag is no panel move";
}

TEST_F(Editor, DragDimsItsRowTintsTheTargetAndKeepsItsCard) {
    edit();
    // Taken before the theme changes below, to show that the card keeps the colours it had when
    // the drag began.
    const auto light_accent = colour(pet->palette.accent);
    const auto own = harness.find("edit-" + spy);
    // The pointer stays over the dragged row itself, the one place where that row is dimmed. Once
    // over BTC, the tint goes there and SPY returns to full opacity.
    drag_to(spy, own->centre());
    EXPECT_FLOAT_EQ(harness.find("edit-" + spy)->style.opacity, 0.4f);
    const auto target = harness.find("edit-BTC")->centre();
    harness.mouse_move(target, true);
    EXPECT_EQ(harness.find("edit-BTC")->style.background, light_accent.with_alpha(0.06f));
    EXPECT_FLOAT_EQ(harness.find("edit-" + spy)->style.opacity, 1.f);
    auto card = harness.find("drag-card");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->style.background, colour(tray::light_palette.background));
    EXPECT_FLOAT_EQ(card->frame.size.width, float(pet->desktop.frame.width) - 16);
    EXPECT_FLOAT_EQ(harness.find("drag-grip")->frame.size.width, 20) << "the card is laid out in its own styles";
    shot("drag-mid-light");

    act(Action::SetTheme{tray::Theme::Dark});
    // Moves one point, still within the BTC row, so the drag gets another event after the theme
    // change before the card is read again.
    harness.mouse_move({target.x, target.y + 1}, true);
    card = harness.find("drag-card");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->style.background, colour(tray::light_palette.background));
    EXPECT_EQ(card->style.border_color, light_accent);
    shot("drag-mid-dark");
    drop(target);
    EXPECT_EQ(pet->workspace.draft, (std::vector<std::string>{ggal, "BTC", spy}));
}

TEST_F(Editor, SearchRowsNeitherDragNorTakeDrops) {
    edit();
    type_in("a");
    const auto row = harness.find("edit-" + aapl);
    ASSERT_TRUE(row);
    // Search rows have no grip, so the press goes to the row's middle. The move of 30 is far
    // beyond the 6 that starts a drag from a grip.
    const auto from = row->centre();
    harness.mouse_down(from);
    harness.mouse_move({from.x, from.y + 30}, true);
    EXPECT_FALSE(harness.find("drag-card"));
    harness.mouse_up({from.x, from.y + 30});
    EXPECT_EQ(pet->workspace.draft, (std::vector<std::string>{spy, ggal, "BTC"}));
}

TEST_F(Editor, ArrowKeysOnAHandleMoveItsRow) {
    edit({spy, ggal, aapl, msft});
    auto focus_handle = [&](const std::string& key) {
        harness.window().core().focus("path:" + in_row(key, "reorder")->path, true);
        harness.frame();
    };
    focus_handle(msft);
    // Three presses take MSFT from index 3 to 0 with the focus set once. The grip's path contains
    // the key, so it stays the same while the row moves.
    for (int i = 0; i < 3; ++i) harness.key("up");
    EXPECT_EQ(pet->workspace.draft, (std::vector<std::string>{msft, spy, ggal, aapl}));
    EXPECT_EQ(in_row(msft, "reorder")->style.border_color, colour(pet->palette.accent)) << "focus follows the key";
    // At the top, up leaves the order alone. The same holds for down at the bottom, tried twice
    // with AAPL below.
    harness.key("up");
    EXPECT_EQ(pet->workspace.draft.front(), msft);
    harness.key("down");
    EXPECT_EQ(pet->workspace.draft[1], msft);

    focus_handle(aapl);
    harness.key("down");
    harness.key("down");
    EXPECT_EQ(pet->workspace.draft, (std::vector<std::string>{spy, msft, ggal, aapl}));
}

} // namespace

namespace {

TEST_F(Editor, AnOverLongPasteIsRefusedWithItsNotice) {
    edit();
    click("+ Agregar");
    type_in("SP");
    // One character above the limit. The paste is refused whole, not cut to fit, so the entry
    // keeps "SP".
    const std::string long_text(49, 'A'); // a search takes at most 48 pasted characters
    harness.window().write_clipboard(long_text);
    ui::Modifiers control;
    control.control = true;
    harness.key("v", control);
    EXPECT_EQ(pet->workspace.input, "SP");
    EXPECT_EQ(pet->workspace.message, "Pegá un solo símbolo o nombre.");
    // With the two characters already there, 46 more make exactly 48.
    harness.window().write_clipboard(std::string(46, 'B'));
    harness.key("v", control);
    EXPECT_EQ(pet->workspace.input, "SP" + std::string(46, 'B')) << "48 characters fit";
}

} // namespace
