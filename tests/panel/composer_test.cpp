// The open panel as a whole: header strip, tabs, page fade, blocker and drag area, with Pet as
// the root and events through the framework's dispatch.
#include "src/panel.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include "platform/ui/app_impl.h"
#include "tests/panel/panel_view.h"

namespace {

using namespace std::chrono_literals;

// One row of the header's caption table. The flags and the account may hold at the same time, so a
// row with several of them set tests which caption wins. An empty `word` stands for a header
// without a session, which then has two texts instead of three.
struct CaptionCase {
    const char* name;
    bool paused, partial, no_broker_list;
    std::optional<watcher::Account> account;
    std::optional<market::Session> session;
    std::string line;                // the header's second line
    std::optional<std::string> word; // "Abierto" / "Cerrado"
};

// The last argument decides the word the header shows, "Abierto" for true and "Cerrado" for false.
// The text is stored without a suffix: the cases below expect the header to add " AR" to it, so
// "Cierra 17:00" is drawn as "Cierra 17:00 AR".
const market::Session open_session{"Cierra 17:00", zones::from_unix(1'790'010'000), true};
const market::Session closed_session{"Abre mañana 10:30", zones::from_unix(1'790'010'000), false};
const watcher::Account broken{watcher::Account::Error{"Renová el token de WEZ"}};
const watcher::Account connected{watcher::Account::Connected{}};
const watcher::Account unlinked{watcher::Account::Unlinked{}};

TEST_F(PanelView, HeaderShowsTheFirstCaptionThatHoldsElseTheSessionLine) {
    // The rows fix the order of precedence: pause, account error, partial data, missing broker
    // list, then the session's own line. The broker list caption also needs a connected account;
    // with an unlinked account, or none yet, the same flag leaves the session line in place.
    const CaptionCase cases[] = {
        {"pause wins over an error", true, true, true, broken, open_session, "Seguimiento en pausa", "Abierto"},
        {"error wins over partial", false, true, true, broken, open_session, "Renová el token de WEZ", "Abierto"},
        {"partial", false, true, false, connected, closed_session, "Datos parciales", "Cerrado"},
        {"no broker list, connected", false, false, true, connected, open_session, "Sin lista de WEZ", "Abierto"},
        {"no broker list, unlinked", false, false, true, unlinked, open_session, "Cierra 17:00 AR", "Abierto"},
        {"no broker list, no account yet", false, false, true, std::nullopt, closed_session, "Abre mañana 10:30 AR",
         "Cerrado"},
        {"no session", false, false, false, connected, std::nullopt, "Sin horario", std::nullopt},
        {"no session but a caption", true, false, false, std::nullopt, std::nullopt, "Seguimiento en pausa",
         std::nullopt},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same Pet serves all the rows, so each pass sets all five inputs. Leaving one out
        // would let the previous row's value decide the caption.
        pet->tray_state.paused = c.paused;
        pet->workspace.partial = c.partial;
        pet->workspace.no_broker_list = c.no_broker_list;
        pet->account = c.account;
        pet->session = c.session;
        redraw();
        auto lines = texts("market-hours");
        ASSERT_FALSE(lines.empty());
        // The title comes first and the caption last, so a session's word adds a third text
        // between them. The first row gives "Wall Street", "Abierto" and "Seguimiento en pausa".
        EXPECT_EQ(lines.front(), "Wall Street");
        EXPECT_EQ(lines.back(), c.line);
        EXPECT_EQ(lines.size(), c.word ? 3u : 2u) << joined("market-hours");
        // Without a session there is no word whose colour could be checked, and `*c.word` below
        // may not be read when it is empty.
        if (!c.word) continue;
        auto word = harness.find_text(*c.word);
        ASSERT_TRUE(word);
        EXPECT_EQ(word->text_style.color, colour(*c.word == "Abierto" ? pet->palette.rise : pet->palette.secondary));
        EXPECT_EQ(word->text_style.size, 13);
    }
}

TEST_F(PanelView, NoticeReplacesTheMarketHoursUntilOcultar) {
    open();
    // Pause is set together with the message so that there is a caption for the notice to hide.
    // Its return after the click shows that dismissing clears the message and leaves the rest of
    // the state alone.
    pet->tray_state.paused = true;
    pet->workspace.message = "No pude guardar los cambios.";
    redraw();
    EXPECT_FALSE(harness.find("market-hours"));
    EXPECT_FALSE(harness.find_text("Seguimiento en pausa"));
    auto text = harness.find_text("No pude guardar los cambios.");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text_style.color, colour(pet->palette.text));
    EXPECT_EQ(text->text_style.line_clamp, 3);
    auto dismiss = harness.find("dismiss");
    ASSERT_TRUE(dismiss);
    EXPECT_EQ(dismiss->label, "Cerrar aviso");
    shot("watchlist-notice-light");

    click("dismiss");
    EXPECT_TRUE(pet->workspace.message.empty());
    EXPECT_TRUE(pet->panel_open);
    EXPECT_EQ(pet->page, PanelPage::Watchlist);
    EXPECT_TRUE(harness.find("market-hours"));
    EXPECT_TRUE(harness.find_text("Seguimiento en pausa"));
    EXPECT_EQ(pet->window->focused_key(), pet->focus.key()) << "the click hands the keys back to the panel";
}

TEST_F(PanelView, EveryPageLightsExactlyOneTab) {
    // Pages reached from within a flow light the tab they belong to: the chat, the alert form and
    // the alert picker count as "Alertas", while the editor, the favorites and the simulation
    // pages count as "Mi lista".
    const std::pair<PanelPage, const char*> expected[] = {
        {PanelPage::Watchlist, "Mi lista"},
        {PanelPage::Activity, "Movimientos"},
        {PanelPage::Alerts, "Alertas"},
        {PanelPage::ListEditor, "Mi lista"},
        {PanelPage::Favorites, "Mi lista"},
        {PanelPage::Chat, "Alertas"},
        {PanelPage::AlertForm, "Alertas"},
        {PanelPage::AlertPicker, "Alertas"},
        {PanelPage::Simulation, "Mi lista"},
        {PanelPage::Purchase, "Mi lista"},
        {PanelPage::SimulationReview, "Mi lista"},
        {PanelPage::SimulationConfirmed, "Mi lista"},
    };
    open();
    for (const auto& [page, tab] : expected) {
        SCOPED_TRACE(tab);
        // The page is assigned directly, without an action, so each page has to draw from whatever
        // state `open()` left behind.
        pet->page = page;
        redraw();
        // The comparison with `tab` runs just for lit tabs, so it would pass if none were lit. The
        // count catches that case, and also two tabs lit at once.
        int lit = 0;
        for (const char* label : {"Mi lista", "Alertas", "Movimientos"}) {
            auto found = harness.find(std::string("tabs/") + label);
            ASSERT_TRUE(found) << label;
            if (!found->selected) {
                EXPECT_EQ(found->text_style.color, colour(pet->palette.secondary));
                continue;
            }
            ++lit;
            EXPECT_EQ(std::string(label), tab);
            EXPECT_EQ(found->text_style.color, colour(pet->palette.accent));
            EXPECT_EQ(found->style.radius, ui::Corners{});
        }
        EXPECT_EQ(lit, 1);
    }
}

TEST_F(PanelView, TabClicksSwitchOnlyWhenThePressStayedPut) {
    open();
    auto tab = harness.find("tabs/Movimientos");
    ASSERT_TRUE(tab);
    // The second argument is how far the pointer travels between press and release. The limit for
    // a tab lies between 2 and 3 points: 2 still switches the page, 3 does not.
    press_release(tab->centre(), 3);
    EXPECT_EQ(pet->page, PanelPage::Watchlist) << "3 points is a drag";
    press_release(tab->centre(), 2);
    EXPECT_EQ(pet->page, PanelPage::Activity);
    EXPECT_EQ(pet->workspace.page_flips, 1u);
    EXPECT_EQ(pet->window->focused_key(), pet->focus.key());

    // The tab of the current page is clicked again. The counter follows changes of page made by a
    // click, so it has to stay at 1.
    press_release(tab->centre());
    EXPECT_EQ(pet->workspace.page_flips, 1u) << "the page did not change";

    activate("tabs/Alertas");
    EXPECT_EQ(pet->page, PanelPage::Alerts);
    EXPECT_EQ(pet->workspace.page_flips, 1u) << "keyboard activation is not counted";
}

TEST_F(PanelView, TabReleasedAfterThePanelMovedDoesNotSwitch) {
    open();
    auto tab = harness.find("tabs/Alertas");
    ASSERT_TRUE(tab);
    point_at(tab->centre(), true);
    harness.mouse_move(tab->centre());
    harness.mouse_down(tab->centre());
    ASSERT_TRUE(pet->desktop.drag) << "a press on a tab starts a panel drag";
    // Only the simulated pointer moves here; the window gets no mouse event. The drag reads that
    // pointer as time passes, so the clock has to advance before `panel_moved` can be set.
    quiet_pointer.x -= 60;
    harness.advance(60ms);
    ASSERT_TRUE(pet->desktop.panel_moved);
    // The release is at the same point of the window as the press, because the window travelled
    // with the pointer. Measured inside the window the travel is zero, which would pass as a
    // click, so the moved panel has to be what stops the switch.
    harness.mouse_up(tab->centre());
    EXPECT_EQ(pet->page, PanelPage::Watchlist);
    // Reporting the button as up and letting time pass gives the drag its chance to end. The page
    // is checked again because a late switch would be just as wrong.
    quiet_pointer.down = false;
    harness.advance(60ms);
    EXPECT_EQ(pet->page, PanelPage::Watchlist);
}

TEST_F(PanelView, PageFadesInAfterAPointerTabClickOnly) {
    open();
    // Looks the page body up anew on each call, since an element found earlier keeps the opacity
    // of the frame it came from.
    auto body = [&] { return first_child("page"); };
    ASSERT_TRUE(body());
    EXPECT_EQ(body()->style.opacity, 1) << "the first page after opening does not fade";

    click("tabs/Movimientos");
    EXPECT_FLOAT_EQ(body()->style.opacity, 0.6f);
    harness.advance(60ms);
    // The fade runs from 0.6 to 1 in 120 ms, so 60 ms is a progress of 0.5. The quintic ease-out
    // gives 1 - 0.5^5 = 0.96875 there, and the opacity is 0.6 + 0.4 * 0.96875 = 0.9875.
    EXPECT_NEAR(body()->style.opacity, 0.6f + 0.4f * ui::ease_out_quint(0.5f), 0.02f);
    harness.advance(60ms);
    EXPECT_FLOAT_EQ(body()->style.opacity, 1);

    activate("tabs/Alertas");
    EXPECT_FLOAT_EQ(body()->style.opacity, 1) << "from the keyboard";

    act(Action::ToggleReduceMotion{});
    click("tabs/Mi lista");
    // Makes sure the click did change the page; otherwise full opacity would say nothing about
    // reduced motion.
    ASSERT_EQ(pet->page, PanelPage::Watchlist);
    EXPECT_FLOAT_EQ(body()->style.opacity, 1) << "reduced motion";
    harness.advance(60ms);
    EXPECT_FLOAT_EQ(body()->style.opacity, 1);
}

TEST_F(PanelView, PanelOpensWithoutAFadeOnLinux) {
    start();
    pet->workspace.click_opened = true;
    act(Action::TogglePanel{});
    // Set a second time so that the redraw sees the flag whatever the toggle did with it.
    pet->workspace.click_opened = true;
    redraw();
    auto card = harness.find("panel");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->style.opacity, 1) << "no glass behind the window, so no fade";
    EXPECT_EQ(card->style.background, colour(pet->palette.background));
    EXPECT_EQ(card->style.border_width, (ui::Edges{1, 1, 1, 1}));
    EXPECT_EQ(card->style.radius, (ui::Corners{12, 12, 12, 12}));
    EXPECT_EQ(card->text_style.family, "Barlow");
    EXPECT_TRUE(card->text_style.tabular);
    EXPECT_EQ(card->frame.size, (ui::Size{352, 390}));
}

TEST_F(PanelView, PressesStartAPanelDragOnlyWhereNothingTakesThemForItself) {
    const std::pair<const char*, bool> places[] = {
        {"header", true},        {"tabs", true},      {"voice", false},
        {"resize-panel", false}, {"header/×", false}, {"page", true},
    };
    open();
    for (const auto& [id, drags] : places) {
        SCOPED_TRACE(id);
        auto at = harness.find(id);
        ASSERT_TRUE(at);
        // The header's left part, the tab row between labels, or the element itself.
        ui::Point point = at->centre();
        if (std::string_view(id) == "header") point = {at->frame.left() + 30, at->frame.top() + 4};
        if (std::string_view(id) == "tabs") point = {at->frame.left() + 1, at->frame.top() + 1};
        point_at(point, true);
        harness.mouse_down(point);
        // The kind is checked as well as the presence of a drag, because a press on "resize-panel"
        // starts a drag too, but one of kind `Resize`.
        const bool panel_drag =
            pet->desktop.drag && std::holds_alternative<desktop::Drag::Panel>(pet->desktop.drag->kind);
        EXPECT_EQ(panel_drag, drags);
        // The pointer is reported up before the release, and 30 ms follow, so that a drag started
        // here is over before the next place is pressed.
        quiet_pointer.down = false;
        harness.mouse_up(point);
        harness.advance(30ms);
        // Press and release on "×" make a click that closes the panel. It has to be open again for
        // "page", which comes next in the table.
        if (!pet->panel_open) act(Action::OpenWatchlist{});
    }
}

TEST_F(PanelView, OnlyTheGripReactsWhileAGestureSimulationRuns) {
    open();
    // A gesture quote in the workspace is enough to put the blocker over the panel; no drag has to
    // be under way.
    pet->workspace.gesture = interactions::GestureQuote{"BTC", "USD", decimal::Decimal(1), true};
    redraw();
    click("tabs/Alertas");
    click("header/×");
    EXPECT_EQ(pet->page, PanelPage::Watchlist);
    EXPECT_TRUE(pet->panel_open);
    auto header = harness.find("header");
    ASSERT_TRUE(header);
    const ui::Point left_of_header{header->frame.left() + 30, header->frame.top() + 4};
    point_at(left_of_header, true);
    harness.mouse_down(left_of_header);
    EXPECT_FALSE(pet->desktop.drag) << "the blocker takes the press";
    quiet_pointer.down = false;
    harness.mouse_up(left_of_header);

    // The grip has to stay within reach above the blocker, and its press has to start a resize,
    // not a panel drag.
    auto grip = harness.find("resize-panel");
    ASSERT_TRUE(grip);
    point_at(grip->centre(), true);
    harness.mouse_down(grip->centre());
    ASSERT_TRUE(pet->desktop.drag);
    EXPECT_TRUE(std::holds_alternative<desktop::Drag::Resize>(pet->desktop.drag->kind));
    harness.mouse_up(grip->centre());
}

TEST_F(PanelView, CloseControlClosesThePanel) {
    open();
    auto close = harness.find("header/×");
    ASSERT_TRUE(close);
    // The visible text is just "×", so the accessibility label has to say what the control does.
    EXPECT_EQ(close->label, "Cerrar panel");
    EXPECT_EQ(close->frame.size.width, 32);
    click("header/×");
    EXPECT_FALSE(pet->panel_open);
    EXPECT_FALSE(harness.find("panel"));
}

// The window keeps showing the last tree Pet built, and keeps Pet's timers, after Pet is gone:
// the tree's listeners and paint steps and the timers must find no Pet and leave it alone.
TEST_F(PanelView, AnOldTreeAndPendingTimersDoNothingOnceThePetIsGone) {
    open();
    act(Action::OpenChat{}); // the entry takes the focus: its caret blinks on a timer of its own
    ASSERT_TRUE(pet->caret.armed);
    auto& timers = harness.app().impl().timers;
    ASSERT_GE(timers.size(), 2u) << "the main loop and the caret's blink";

    auto& core = harness.window().core();
    ASSERT_TRUE(core.tree);
    // The order matters: the tree is copied and made the window's view while Pet still exists.
    // Then the root is dropped, and `pet` is cleared because it would point at a destroyed object.
    harness.view([tree = *core.tree](ui::Window&) { return tree; });
    core.root.reset();
    pet = nullptr;

    for (const auto& element : harness.all()) {
        // An element without area has no point where a press could reach it.
        if (element.frame.size.width <= 0 || element.frame.size.height <= 0) continue;
        SCOPED_TRACE(element.path);
        const ui::Point at = element.centre();
        harness.mouse_move(at);
        harness.mouse_down(at);
        // One point of travel stays below the limit at which a tab treats the press as a drag, so
        // the tabs' click listeners are exercised too.
        harness.mouse_move({at.x + 1, at.y}, true);
        harness.mouse_up({at.x + 1, at.y});
        harness.mouse_down(at, ui::MouseButton::Right);
        harness.mouse_up(at, ui::MouseButton::Right);
    }
    for (const auto* key : {"down", "a", "enter", "escape", "tab"}) harness.key(key);
    // A loop can notice that Pet is gone only when its timer next fires, so the clock has to run
    // before the timers can be empty.
    harness.advance(2s);
    EXPECT_TRUE(timers.empty()) << "both loops end once they find no Pet";
    EXPECT_TRUE(harness.find("panel")) << "the old tree is still shown";
}

} // namespace

namespace {

// Enough crypto rows and activity records to scroll both lists.
void fill_lists(Pet& pet) {
    pet.book.keys = {"BTC", "ETH", "USDC", "USDT", "DAI", "SOL", "ADA", "DOT", "XRP", "LTC"};
    pet.book.selected = "BTC";
    pet.recent.clear();
    for (int i = 0; i < 12; ++i) pet.recent.push_back({fmt::format("Depósito {}", i), "ARS", "16/12"});
    pet.account = watcher::Account{watcher::Account::Connected{}};
}

} // namespace

// A page opened anew (a tab, the menu, a notification, the mascot) shows its list from the
// top, where news comes in; one gone back to within a flow keeps its place.
TEST_F(PanelView, ListsOpenedAnewStartAtTheTopAndOnesGoneBackToKeepTheirPlace) {
    open();
    fill_lists(*pet);
    pet->tray_state.practice = true;
    redraw();
    // Gives the top edge of row 0 on screen, for instance of "watchlist/instrument-0". Scrolling
    // down moves the row up, so a scrolled list gives a smaller number.
    auto first_row = [&](std::string_view list) {
        return harness.find(fmt::format("{}/{}-0", list, list == "watchlist" ? "instrument" : "activity"))->frame.top();
    };
    auto scroll = [&](std::string_view list) {
        // The distance is far longer than either list, so the scroll stops at the list's end and
        // the position reached is the same each time.
        harness.scroll(harness.find(list)->centre(), {0, 10000});
        return first_row(list);
    };
    const float top = first_row("watchlist");
    const float scrolled = scroll("watchlist");
    ASSERT_LT(scrolled, top);

    act(Action::Simulate{true});
    act(Action::Back{});
    EXPECT_EQ(first_row("watchlist"), scrolled) << "back from a simulation";
    act(Action::EditList{});
    act(Action::Back{});
    EXPECT_EQ(first_row("watchlist"), scrolled) << "back from the editor";

    // The watchlist is already the current page, so no change of page can reset the scroll here;
    // the action itself has to.
    act(Action::OpenWatchlist{});
    EXPECT_EQ(first_row("watchlist"), top) << "the tab or the menu";
    scroll("watchlist");
    // The first toggle closes the panel and the second opens it.
    act(Action::TogglePanel{});
    act(Action::TogglePanel{});
    EXPECT_EQ(first_row("watchlist"), top) << "the panel opened again";

    act(Action::OpenActivity{});
    const float activity_top = first_row("activity-items");
    // Proves that the list did leave the top; without it the last check could pass on a list that
    // never scrolled.
    ASSERT_LT(scroll("activity-items"), activity_top);
    act(Action::OpenWatchlist{});
    act(Action::OpenActivity{}); // as a notification of a new movement does
    EXPECT_EQ(first_row("activity-items"), activity_top);
}
