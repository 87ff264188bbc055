/*
 * Drives small views through the test harness and checks what the window does with them: which
 * listener gets a press, key, drag or wheel turn, which look is laid on, where things are placed
 * and which pixels come out. A view is built from captured state, so a test changes that state,
 * calls notify and draws a frame before it looks at the result. Elements are found by paths made
 * of ids, with #n for a child without one. Timers and animations are stepped with advance, which
 * lets a test stop one millisecond short of a deadline.
 */
#include "platform/ui/ui.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>
#include "platform/ui/core.h"
#include "platform/ui/testing.h"

namespace {

using namespace std::chrono_literals;
using ui::Element;
using ui::testing::Harness;

// A panel with a backdrop that closes a popup, rows with the same ids in two lists, and
// controls that record what reached them.
struct Scene {
    // Listeners append here in the order they run, so a test that compares the whole vector checks
    // the order of dispatch and also that nothing else answered.
    std::vector<std::string> log;
    // Read by render, so changing it shows nothing until the window is notified and draws a frame.
    bool popup = false;
    bool root_takes_enter = false; // as an open menu above the focus takes its keys
    ui::FocusHandle root_focus;

    // Builds a focusable row that hides the pointer from what lies behind it. Hover and press both
    // set the background, so a test can tell which one won, while focus sets the border, which the
    // pointer looks leave alone.
    Element control(const std::string& label) {
        return ui::row()
            .id(label)
            .height(20)
            .focusable()
            .block_mouse()
            .hover([](ui::Style& s) { s.background = ui::rgb(0x00FF00); })
            .pressed([](ui::Style& s) { s.background = ui::rgb(0xFF0000); })
            .focused([](ui::Style& s) {
                s.border_width = {2, 2, 2, 2};
            })
            .child(ui::text(label))
            .on_click([this, label](const ui::ClickEvent& e, ui::Window&) {
                // The listener runs after this call has returned, so it holds its own copy of
                // label; the caller's string may be a loop variable that is gone by then.
                log.push_back(label + (e.keyboard ? " key" : " click"));
            });
    }

    // Both lists hold rows with the ids GGAL and SPY; the list's own id in the path, as in
    // watch/SPY and editor/SPY, keeps them apart.
    Element list(const std::string& id) {
        auto column = ui::column().id(id).gap(2);
        for (std::string key : {"GGAL", "SPY"}) column.child(control(key));
        return column;
    }

    Element render(ui::Window& window) {
        // The handle is asked for once and kept in the scene, so that the root is the same focus
        // target in each build. An empty key marks a handle not yet given out.
        if (root_focus.key().empty()) root_focus = window.focus_handle();
        auto root = ui::column()
                        .id("root")
                        .track_focus(root_focus)
                        .gap(4)
                        .on_mouse_down(ui::MouseButton::Left,
                                       [this](const ui::MouseEvent&, ui::Window&) { log.push_back("root down"); })
                        .on_key_down([this](const ui::KeyEvent& e, ui::Window& w) {
                            // Logged before the key is stopped, so a key the root swallows still
                            // shows up in the log.
                            log.push_back("root key " + e.key);
                            // x is stopped in all cases and Enter just while root_takes_enter is
                            // set. Other keys go on, which is how Tab still moves the focus and
                            // Space still clicks.
                            if (e.key == "x" || (root_takes_enter && e.key == "enter")) w.stop_propagation();
                        })
                        .child(list("watch"))
                        .child(list("editor"))
                        .child(ui::row()
                                   .id("plain")
                                   .height(20)
                                   .child(ui::text("no blocking"))
                                   .on_mouse_down(ui::MouseButton::Left, [this](const ui::MouseEvent&, ui::Window&) {
                                       log.push_back("plain down");
                                   }));
        // The backdrop spans the root and blocks the mouse, so with the popup open a press on the
        // rows ends there. The menu is deferred, which puts it above the backdrop, so its own
        // control can still be clicked.
        if (popup)
            root.child(ui::box()
                           .id("backdrop")
                           .absolute()
                           .inset(0)
                           .block_mouse()
                           .on_mouse_down(ui::MouseButton::Left,
                                          [this](const ui::MouseEvent&, ui::Window& w) {
                                              log.push_back("backdrop");
                                              // The listener changes just the flag; the popup
                                              // leaves the tree when notify makes the window run
                                              // render again.
                                              popup = false;
                                              w.notify();
                                          }))
                .child(ui::deferred(
                    ui::column().id("menu").absolute().top(0).left(250).width(80).height(40).child(control("Día"))));
        return root;
    }
};

TEST(UiDispatch, RepeatedRowIdsStayDistinctAndClicksReachTheRightOne) {
    Harness harness;
    auto& scene = harness.root(std::make_unique<Scene>());
    auto watch = harness.find("watch/SPY");
    auto editor = harness.find("editor/SPY");
    ASSERT_TRUE(watch && editor);
    // With rows 20 high, gaps of 2 in a list and 4 between the lists, watch/SPY starts at y 22 and
    // editor/SPY at 42 + 4 + 22 = 68.
    EXPECT_NE(watch->frame.origin.y, editor->frame.origin.y);
    harness.click("editor/SPY");
    EXPECT_EQ(scene.log, (std::vector<std::string>{"SPY click"})) << "a blocking control hides the root's listener";
}

TEST(UiDispatch, NonBlockingElementsLetThePressReachWhatIsBehind) {
    Harness harness;
    auto& scene = harness.root(std::make_unique<Scene>());
    harness.click("plain");
    // The plain row has a press listener but no block_mouse, so the press goes on from the front
    // element to its parent, and the log shows that order.
    EXPECT_EQ(scene.log, (std::vector<std::string>{"plain down", "root down"}));
}

TEST(UiDispatch, AClickNeedsTheReleaseOnTheSameElement) {
    Harness harness;
    auto& scene = harness.root(std::make_unique<Scene>());
    auto from = harness.find("watch/GGAL")->centre();
    auto to = harness.find("watch/SPY")->centre();
    harness.mouse_down(from);
    // The move is sent with the button still down. The release then lands on SPY, which had no
    // press, while GGAL had the press and no release, so neither logs a click.
    harness.mouse_move(to, true);
    harness.mouse_up(to);
    EXPECT_TRUE(scene.log.empty());
}

TEST(UiDispatch, HoverAndPressStylesFollowThePointer) {
    Harness harness;
    harness.root(std::make_unique<Scene>());
    auto at = harness.find("watch/GGAL")->centre();
    // find gives the style with the looks already laid over it, so an unset background means that
    // neither pointer look applies.
    EXPECT_FALSE(harness.find("watch/GGAL")->style.background);
    harness.mouse_move(at);
    EXPECT_EQ(harness.find("watch/GGAL")->style.background, ui::rgb(0x00FF00));
    EXPECT_FALSE(harness.find("watch/SPY")->style.background);
    harness.mouse_down(at);
    // The pointer still hovers the row, so both looks apply and the pressed one has to win the
    // background.
    EXPECT_EQ(harness.find("watch/GGAL")->style.background, ui::rgb(0xFF0000));
    EXPECT_EQ(harness.pixel(at), ui::rgb(0xFF0000)) << "the painted frame shows the press";
    harness.mouse_up(at);
    // The pointer leaves for a point far below the rows, which end at y 112.
    harness.mouse_move({5, 480});
    EXPECT_FALSE(harness.find("watch/GGAL")->style.background);
}

// The rebuild moves the hovered box away from a pointer that stays put: the frame first lays the
// hover look over it, then finds it no longer under the pointer and must give it back the look
// it was built with.
TEST(UiDispatch, AHoverLookLeavesWhenTheLayoutMovesTheElementAway) {
    Harness harness;
    // The view reads these two by reference, so a rebuild can move a and b while the pointer stays
    // at (10, 10).
    float spacer = 0, a_height = 20;
    harness.view([&](ui::Window&) {
        auto hovered = [](ui::Style& s) { s.background = ui::rgb(0x00FF00); };
        return ui::column()
            .id("root")
            .child(ui::box().id("spacer").height(spacer))
            .child(ui::box().id("a").height(a_height).background(ui::rgb(0x0000FF)).hover(hovered))
            .child(ui::box().id("b").height(20).hover(hovered));
    });
    harness.mouse_move({10, 10});
    ASSERT_EQ(harness.find("a")->style.background, ui::rgb(0x00FF00));
    auto rebuild = [&](float above, float a) {
        spacer = above;
        a_height = a;
        harness.window().notify();
        harness.frame();
    };
    // The spacer now covers y 0 to 20 and a covers 20 to 40, so the pointer at y 10 is over the
    // spacer. The blue pixel at y 30 shows that the painted frame agrees with the style.
    rebuild(20, 20);
    EXPECT_EQ(harness.find("a")->style.background, ui::rgb(0x0000FF));
    EXPECT_EQ(harness.pixel({10, 30}), ui::rgb(0x0000FF));
    // With a at height 0, b moves from y 40 to y 0 and comes under the pointer without any mouse
    // event.
    rebuild(0, 0);
    EXPECT_EQ(harness.find("a")->style.background, ui::rgb(0x0000FF));
    EXPECT_EQ(harness.find("b")->style.background, ui::rgb(0x00FF00))
        << "the box moved under the pointer takes the look";
    // a grows back to 20 and pushes b down to y 20, so the look has to pass from b to a in a
    // single frame.
    rebuild(0, 20);
    EXPECT_EQ(harness.find("a")->style.background, ui::rgb(0x00FF00));
    EXPECT_FALSE(harness.find("b")->style.background);
}

// Each frame's tree is built from the nodes the previous trees dropped: nothing of what a node
// held before (listeners, looks, lines, its place in the tree) may show through in the next one.
TEST(UiFrames, ANodeOfAnEarlierTreeKeepsNothingOfItInTheNext) {
    Harness harness;
    std::vector<std::string> log;
    bool buying = true;
    harness.view([&](ui::Window&) {
        auto root = ui::column().id("root").width(120);
        if (buying)
            return root.child(ui::row()
                                  .id("buy")
                                  .height(40)
                                  .hover([](ui::Style& s) { s.background = ui::rgb(0x00FF00); })
                                  .on_click([&](const ui::ClickEvent&, ui::Window&) { log.push_back("buy"); })
                                  .child(ui::text("Comprar acciones de la lista entera").wrap()));
        for (std::string id : {"a", "b", "c"}) root.child(ui::box().id(id).height(12).child(ui::text(id)));
        return root;
    });
    // More than one line is a precondition here: were the text on a single line, the later check
    // that a, b and c hold one line each could not show lines left over from it.
    ASSERT_GT(harness.find_text("Comprar acciones de la lista entera")->lines.size(), 1u);
    harness.click("buy");
    ASSERT_EQ(log, std::vector<std::string>{"buy"});

    buying = false;
    harness.window().notify();
    harness.frame();
    // Box a lies at the top of the root, where the buy row was, so a click listener left behind
    // would add a second entry.
    harness.click("a");
    EXPECT_EQ(log.size(), 1u) << "no listener of the last tree answers";
    for (std::string id : {"a", "b", "c"}) {
        auto box = harness.find(id);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->path, "root/" + id);
        // A hover look left over from the buy row would show as a green background on the box just
        // clicked.
        EXPECT_FALSE(box->style.background);
        EXPECT_EQ(harness.find_text(id)->lines, std::vector<std::string>{id});
    }

    buying = true;
    harness.window().notify();
    harness.frame();
    harness.click("buy");
    EXPECT_EQ(log, (std::vector<std::string>{"buy", "buy"})) << "one listener, not one per tree";
}

// A node with every member a view can set, and children of each kind.
Element dressed(std::size_t i, const ui::Image& picture, const ui::FocusHandle& handle, std::vector<std::string>& log) {
    const auto red = ui::rgb(0xFF0000);
    // The rows are absolute with the same left and top, so they all lie on one another and the one
    // added last is in front. The listeners hold the log by reference, so it must outlive the
    // tree.
    return ui::row()
        .id("dressed", i)
        .label("Comprar")
        .selected()
        .role(ui::Role::Button)
        .value("12")
        .width(40)
        .height(30)
        .padding(3)
        .margin(2)
        .grow(2)
        .absolute()
        .left(3)
        .top(3)
        .scroll_y()
        .background(red)
        .border(1, red)
        .radius(4)
        .opacity(0.5f)
        .shadow(ui::Shadow::Small)
        .cursor(ui::Cursor::PointingHand)
        .font("Barlow")
        .size(20)
        .weight(600)
        .line_height(24)
        .color(red)
        .tabular()
        .wrap()
        .line_clamp(2)
        .text_align(ui::TextAlign::Center)
        .hover([](ui::Style& s) { s.width = 60; })
        .pressed([](ui::Style& s) { s.opacity = 0.2f; })
        .focused([](ui::Style& s) {
            s.border_width = {2, 2, 2, 2};
        })
        .on_click([&log](const ui::ClickEvent&, ui::Window&) { log.push_back("click"); })
        .on_key_down([&log](const ui::KeyEvent&, ui::Window&) { log.push_back("key"); })
        .track_focus(handle)
        .focusable()
        .tab_index(3)
        .animate("pulse", ui::Animation{.repeat = true}, [](Element& e, float) { e.opacity(0.4f); })
        .child(ui::text("Comprar acciones de la lista entera"))
        .child(ui::canvas([](ui::Bounds, ui::Window&) {}, [](ui::Bounds, ui::Painter&) {}))
        .child(ui::image(picture))
        .child(ui::deferred(ui::box().background(red)));
}

TEST(UiFrames, ANodeTakenAgainStartsAsANewOne) {
    std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>)";
    // The ASSERT ends the test if the SVG was refused, because the view below dereferences
    // picture.
    auto picture = ui::Image::from_svg(std::as_bytes(std::span(svg)));
    ASSERT_TRUE(picture) << picture.error();
    Harness harness;
    std::vector<std::string> log;
    ui::FocusHandle handle;
    // The view picks one of three trees by this variable. The order of the steps matters: dressed
    // nodes first, then plain ones that take them over, then click listeners that go into the
    // behaviours set free.
    enum class Tree { Dressed, Plain, Listening } tree = Tree::Dressed;
    harness.view([&](ui::Window& window) {
        if (handle.key().empty()) handle = window.focus_handle();
        auto root = ui::column();
        for (std::size_t i = 0; i < 12; ++i)
            if (tree == Tree::Dressed) root.child(dressed(i, *picture, handle, log));
            else if (tree == Tree::Plain) root.child(ui::box().child(ui::text("plain")));
            else
                root.child(ui::box().height(20).on_click(
                    [&log](const ui::ClickEvent&, ui::Window&) { log.push_back("plain"); }));
        return root;
    });
    // The dressed nodes get the focus and the pointer before they are dropped, so there is focus
    // and hover state that could leak into the next tree.
    harness.window().focus(handle);
    harness.mouse_move({10, 10});
    ui::WindowCore& core = harness.window().core();
    // Row 11 is the last of twelve sharing one place, so it is the one in front under the pointer.
    // A set built is the sign that a look was laid over the style the view gave.
    ASSERT_TRUE(core.find("root/dressed-11")->built) << "the hover look applied";
    // The addresses are kept just to be compared later. By then the nodes hold something else, so
    // nothing is read through these pointers.
    std::set<const void*> dressed_nodes, dressed_behaviours;
    for (const auto& [path, node] : core.paths()) {
        dressed_nodes.insert(node);
        dressed_behaviours.insert(node->behaviour.get());
    }

    // The next tree is built before the dressed one is dropped; the one after takes its nodes.
    tree = Tree::Plain;
    for (int i = 0; i < 2; ++i) {
        harness.window().notify();
        harness.frame();
    }
    // A fresh box and a fresh text serve as the measure, so the check follows the defaults if
    // those change.
    const ui::Style box_style = ui::box().node().style, text_style = ui::text("").node().style;
    std::size_t taken_again = 0;
    for (const auto& [path, node] : core.paths()) {
        SCOPED_TRACE(path);
        // contains gives a bool, added as 0 or 1. The sum must reach 25: the root, 12 boxes and 12
        // texts.
        taken_again += dressed_nodes.contains(node);
        const bool is_text = node->kind == ui::NodeKind::Text;
        // Paths here are of the form root, root/#0 and root/#0/#0, so two slashes mean a text.
        EXPECT_EQ(is_text, std::ranges::count(path, '/') == 2) << "the texts are the grandchildren";
        EXPECT_EQ(node->text, is_text ? "plain" : "");
        EXPECT_TRUE(node->id.empty() && node->label.empty() && node->value.empty());
        EXPECT_FALSE(node->selected);
        EXPECT_EQ(node->role, ui::Role::Automatic);
        EXPECT_TRUE(node->style == (is_text ? text_style : box_style));
        EXPECT_FALSE(node->built);
        EXPECT_EQ(node->text_style, ui::TextStyle{});
        EXPECT_FALSE(node->image || node->prepaint || node->paint || node->deferred || node->behaviour);
        // A text keeps the one line shaped for this tree and a box keeps none, whatever the node
        // had shaped before.
        EXPECT_EQ(node->shaped.size(), is_text ? 1u : 0u);
        EXPECT_EQ(node->scroll_max, 0);
    }
    EXPECT_EQ(taken_again, 25u) << "every node of the plain tree was a dressed one";
    // The dressed rows ran a repeating animation, which would keep the window drawing frames if
    // its mark survived.
    EXPECT_FALSE(core.animating);
    // Plain boxes have no listener and no look, so they need no hitbox; one still in the list
    // would come from the dressed rows.
    EXPECT_TRUE(core.hitboxes.empty());
    EXPECT_TRUE(core.deferred.empty());
    // The click tries the old click listeners, and Enter tries the old key listeners, which the
    // focus reached through the handle.
    harness.click("root/#0");
    harness.key("enter");
    EXPECT_TRUE(log.empty()) << "no listener of the dressed tree answers";

    // Listeners of a new tree go into the dressed nodes' behaviours, which keep nothing else.
    tree = Tree::Listening;
    harness.window().notify();
    harness.frame();
    std::size_t behaviours_again = 0;
    for (const auto& [path, node] : core.paths()) {
        // Nodes without listeners, such as the root, have no behaviour at all and are passed over.
        // That leaves the 12 boxes with on_click.
        if (!node->behaviour) continue;
        SCOPED_TRACE(path);
        behaviours_again += dressed_behaviours.contains(node->behaviour.get());
        const ui::Behaviour& acts = *node->behaviour;
        // Exactly one means that the dressed row's own click listener was removed before the new
        // one was added.
        EXPECT_EQ(acts.click.size(), 1u);
        EXPECT_FALSE(acts.hover || acts.press || acts.focus || acts.blocks_mouse || acts.focus_key || acts.tab_index ||
                     acts.tab_stop || acts.drag);
        EXPECT_TRUE(acts.mouse_down.empty() && acts.mouse_up.empty() && acts.mouse_move.empty() &&
                    acts.scroll.empty() && acts.key_down.empty() && acts.drag_over.empty() && acts.drop.empty() &&
                    acts.animations.empty());
    }
    EXPECT_EQ(behaviours_again, 12u) << "every listening node took a dressed node's behaviour";
    EXPECT_FALSE(core.animating);
    harness.click("root/#3");
    // These boxes cannot take the focus, so Tab finds nowhere to go and Enter clicks nothing; the
    // log keeps the single entry from the mouse.
    harness.key("tab");
    harness.key("enter");
    EXPECT_EQ(log, std::vector<std::string>{"plain"}) << "one listener, and no focus to take";
}

TEST(UiDispatch, DeferredLayerTakesClicksAboveItsBackdrop) {
    Harness harness;
    auto& scene = harness.root(std::make_unique<Scene>());
    // The flag is set from outside the view's listeners, so the test itself has to notify and draw
    // before the menu exists.
    scene.popup = true;
    harness.window().notify();
    harness.frame();
    harness.click("menu/Día");
    EXPECT_EQ(scene.log, (std::vector<std::string>{"Día click"}));
    scene.log.clear();
    // The click is aimed at the row's centre, but the backdrop in front takes it and clears popup.
    // No frame call is needed before the menu is looked up and found gone.
    harness.click("watch/GGAL");
    EXPECT_EQ(scene.log, (std::vector<std::string>{"backdrop"})) << "the backdrop covers the panel";
    EXPECT_FALSE(harness.find("menu")) << "the view rebuilt without the popup";
}

TEST(UiFocus, TabWalksTheOrderAndKeysActivateTheFocusedControl) {
    Harness harness;
    auto& scene = harness.root(std::make_unique<Scene>());
    // Starts from the root, so the first Tab goes to watch/GGAL and the second to watch/SPY.
    harness.window().focus(scene.root_focus);
    harness.key("tab");
    EXPECT_EQ(harness.find("watch/GGAL")->style.border_width.left, 2) << "keyboard focus shows its style";
    harness.key("tab");
    harness.key("enter");
    // The root logs the key first and the click follows, so the control's entry is the last one.
    EXPECT_EQ(scene.log.back(), "SPY key");
    harness.key("tab", {.shift = true});
    harness.key("space");
    EXPECT_EQ(scene.log.back(), "GGAL key");
    harness.key("a");
    EXPECT_EQ(scene.log.back(), "root key a") << "other keys bubble to the root";
}

TEST(UiFocus, ListenersAboveTheFocusSeeEnterBeforeTheFocusedControlIsClicked) {
    Harness harness;
    auto& scene = harness.root(std::make_unique<Scene>());
    harness.key("tab");
    // The Tab went through the root too and was logged there, so the log is emptied before the
    // order is compared.
    scene.log.clear();
    harness.key("enter");
    EXPECT_EQ(scene.log, (std::vector<std::string>{"root key enter", "GGAL key"}));
    scene.log.clear();
    scene.root_takes_enter = true;
    harness.key("enter");
    // root_takes_enter stops Enter alone, so Space passes the root, is logged there and still
    // clicks GGAL.
    harness.key("space", {}, " ");
    EXPECT_EQ(scene.log, (std::vector<std::string>{"root key enter", "root key space", "GGAL key"}))
        << "a stopped Enter clicks nothing; Space still clicks";
    scene.log.clear();
    harness.key("enter", {.shift = true});
    EXPECT_EQ(scene.log, (std::vector<std::string>{"root key enter"})) << "with a modifier the key is no click";
}

TEST(UiFocus, TabIndexOrdersBeforeTreeOrderAndTheOrderWraps) {
    Harness harness;
    harness.view([](ui::Window&) {
        // Tab goes by index first and then by place in the tree: first and second come before
        // late, whose index is 2, though late is the first child. skipped can be focused but Tab
        // passes over it.
        return ui::column()
            .child(ui::box().id("late").height(10).focusable().tab_index(2))
            .child(ui::box().id("first").height(10).focusable())
            .child(ui::box().id("skipped").height(10).focusable().tab_stop(false))
            .child(ui::box().id("second").height(10).focusable());
    });
    std::vector<std::string> order;
    // Four presses for three stops, so the last entry has to be the first one again. An element
    // without a handle has a focus key of path: followed by its path.
    for (int i = 0; i < 4; ++i) {
        harness.key("tab");
        order.push_back(harness.window().focused_key());
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"path:root/first", "path:root/second", "path:root/late", "path:root/first"}));
}

// Twelve rows of 30 in a list 100 high: the focused row is always scrolled into sight, by Tab
// either way, by a jump from the last row to the first, and by a key that moves the row itself.
struct LongList {
    std::vector<std::string> rows;
    // Indexed by the number in a row's name, not by its place in rows, so r7 keeps handles[7], and
    // with it the focus, when it moves.
    std::vector<ui::FocusHandle> handles;
    // Adds handles until there are as many as rows and never drops any. The names have to run from
    // r0 up without gaps, so that the number in a name is a valid index.
    Element render(ui::Window& window) {
        while (handles.size() < rows.size()) handles.push_back(window.focus_handle());
        auto list = ui::column().id("list").height(100).clip().scroll_y();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string name = rows[i];
            list.child(ui::row().id(name).height(30).track_focus(handles[std::stoul(name.substr(1))]).focusable());
        }
        return ui::column()
            .id("root")
            .child(ui::box().id("above").height(20).focusable())
            .child(std::move(list))
            .on_key_down([this](const ui::KeyEvent& e, ui::Window& w) {
                // Alt+Down moves the focused row to the end, as the list editor's reordering does.
                if (e.key != "down" || !e.modifiers.alt) return;
                // Finds the focused row by asking the handles in turn; end() means that the focus
                // is elsewhere, such as on the element above the list.
                auto at = std::ranges::find_if(
                    rows, [&](const std::string& r) { return handles[std::stoul(r.substr(1))].is_focused(w); });
                if (at == rows.end()) return;
                // Rotating by one takes the row out and closes the gap: with r7 at index 7, the
                // tail r7, r8, r9, r10, r11 becomes r8, r9, r10, r11, r7.
                std::rotate(at, at + 1, rows.end());
                w.notify();
            });
    }
};

TEST(UiFocus, TheFocusedElementIsScrolledIntoSight) {
    Harness harness;
    auto& scene = harness.root(std::make_unique<LongList>());
    // The root was first drawn without rows, so the window has to be notified and drawn again once
    // they are filled in.
    for (int i = 0; i < 12; ++i) scene.rows.push_back("r" + std::to_string(i));
    harness.window().notify();
    harness.frame();
    const ui::Bounds list = harness.find("list")->frame;
    // A row counts as in sight when it lies wholly within the list; one cut by an edge does not.
    // At 30 each, three full rows fit in the 100.
    auto in_sight = [&](const std::string& row) {
        const ui::Bounds at = harness.find(row)->frame;
        return at.top() >= list.top() && at.bottom() <= list.bottom();
    };
    // The first Tab goes to the box above the list, so that round i of the loop lands on row i.
    harness.key("tab");
    for (int i = 0; i < 12; ++i) {
        harness.key("tab");
        const std::string row = "r" + std::to_string(i);
        // The rows track a handle, so the expected key is asked from the node instead of being
        // written out as a path.
        EXPECT_EQ(harness.window().focused_key(), harness.window().core().find("root/list/" + row)->focus_target());
        EXPECT_TRUE(in_sight(row)) << row;
    }
    EXPECT_FALSE(in_sight("r0")) << "the list scrolled";
    harness.key("tab"); // round to the element above the list, then the first row again
    harness.key("tab");
    EXPECT_TRUE(in_sight("r0"));
    harness.key("tab", {.shift = true});
    harness.key("tab", {.shift = true});
    EXPECT_TRUE(in_sight("r11")) << "Shift-Tab from the top goes round to the last row";

    // A turn of -1000 is more than the list can go back, so it ends at the top, with r11 at 330 to
    // 360 of the content and out of sight.
    harness.scroll(harness.find("list")->centre(), {0, -1000});
    EXPECT_FALSE(in_sight("r11")) << "the wheel still scrolls away from the focus";
    harness.key("shift"); // a key that changes nothing leaves the scroll where the wheel put it
    EXPECT_FALSE(in_sight("r11"));

    // From r11, four steps back lead over r10, r9 and r8 to r7.
    for (int i = 0; i < 4; ++i) harness.key("tab", {.shift = true});
    ASSERT_TRUE(in_sight("r7"));
    harness.key("down", {.alt = true});
    EXPECT_EQ(scene.rows.back(), "r7");
    EXPECT_TRUE(in_sight("r7")) << "the row moved to the end and the list followed it";
}

TEST(UiFocus, PointerFocusShowsNoRingAndStoppedKeysEndThere) {
    Harness harness;
    auto& scene = harness.root(std::make_unique<Scene>());
    harness.click("watch/SPY");
    EXPECT_EQ(harness.window().focused_key(), "path:root/watch/SPY");
    // The row has the focus but not its focused look. That look needs a focus that came from the
    // keyboard, as in the Tab test, where the border is 2.
    EXPECT_EQ(harness.find("watch/SPY")->style.border_width.left, 0);
    scene.log.clear();
    // The root logs x and stops it, but lets Tab through. From watch/SPY the next stop is
    // editor/GGAL.
    harness.key("x");
    harness.key("tab");
    EXPECT_EQ(scene.log, (std::vector<std::string>{"root key x", "root key tab"}));
    EXPECT_EQ(harness.window().focused_key(), "path:root/editor/GGAL") << "an unhandled tab moves the focus";
}

// A list whose rows can be dragged onto one another. The value carried is the row's own key, and a
// drop puts that key in the place of the row it lands on. The looks and the drop compare the
// carried key with the row's own to tell a row from itself.
struct Reorder {
    std::vector<std::string> draft{"A", "B", "C"};
    std::vector<std::string> dropped_on;
    Element render(ui::Window&) {
        auto list = ui::column().id("draft");
        for (std::size_t i = 0; i < draft.size(); ++i) {
            std::string key = draft[i];
            list.child(ui::row()
                           .id(key)
                           .height(30)
                           .on_drag<std::string>(key,
                                                 [](const std::string& k) {
                                                     return ui::row()
                                                         .id("card")
                                                         .width(100)
                                                         .height(30)
                                                         .background(ui::rgb(0x2309D6))
                                                         .child(ui::text(k));
                                                 })
                           .drag_over<std::string>([key](ui::Style& s, const std::string& dragged) {
                               // A row under its own drag dims to 0.4; another row gets a faint
                               // tint, which shows where the drop would go.
                               s.opacity = dragged == key ? 0.4f : 1.f;
                               if (dragged != key) s.background = ui::rgba(0x2309D6, 0.06f);
                           })
                           .on_drop<std::string>([this, key](const std::string& dragged, ui::Window& w) {
                               dropped_on.push_back(key);
                               auto from = std::find(draft.begin(), draft.end(), dragged);
                               auto to = std::find(draft.begin(), draft.end(), key);
                               // A value no longer in the list, or a row dropped on itself, leaves
                               // the order as it is. The erase below needs a from that points at
                               // an element.
                               if (from == draft.end() || to == draft.end() || from == to) return;
                               // The place is saved as a number because erase makes the iterator
                               // to unusable. Dropping C on A gives target 0, so A, B becomes C,
                               // A, B; dropping A on C gives target 2, so B, C becomes B, C, A.
                               // The list is one shorter after the erase, so target is at most its
                               // end.
                               std::size_t target = std::size_t(to - draft.begin());
                               draft.erase(from);
                               draft.insert(draft.begin() + std::ptrdiff_t(target), dragged);
                               w.notify();
                           })
                           .child(ui::text(key)));
        }
        return list;
    }
};

TEST(UiDrag, DraggingARowDropsItsValueOnAnother) {
    Harness harness;
    auto& state = harness.root(std::make_unique<Reorder>());
    // With rows 30 high, C's centre is at y 75 and A's at y 15.
    auto c = harness.find("draft/C")->centre();
    auto a = harness.find("draft/A")->centre();
    harness.mouse_move(c);
    harness.mouse_down(c);
    harness.mouse_move({c.x, c.y - 2}, true);
    EXPECT_FALSE(harness.find("card")) << "a small move is not a drag yet";
    harness.mouse_move(a, true);
    auto card = harness.find("card");
    ASSERT_TRUE(card) << "the preview follows the pointer";
    // The card was taken by its middle, 15 points below its top, and keeps that distance: over A
    // at y 15 its top is at 0.
    EXPECT_NEAR(card->frame.origin.y, a.y - 15, 0.5);
    EXPECT_EQ(harness.find("draft/A")->style.background, ui::rgba(0x2309D6, 0.06f));
    harness.mouse_move({c.x, c.y}, true);
    EXPECT_EQ(harness.find("draft/C")->style.opacity, 0.4f) << "the dragged row dims under the pointer";
    // The pointer goes back over A before the release, since the drop goes to the row under it.
    harness.mouse_move(a, true);
    harness.mouse_up(a);
    EXPECT_EQ(state.draft, (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_FALSE(harness.find("card"));
}

// Hover and drop looks change with the pointer alone: they are laid over the tree the window
// has, and what they change is laid out and painted as if the tree had been built again.
TEST(UiDrag, PointerLooksApplyToTheSameTreeAndTheCardFollowsThePointer) {
    Harness harness;
    auto& state = harness.root(std::make_unique<Reorder>());
    // This view takes the place of the Reorder one but calls its render, so the list works on the
    // same draft. The three rows added differ in what their hover changes: tint the painting, pad
    // the layout, and ink a text colour that its child inherits.
    harness.view([&state](ui::Window& w) {
        return ui::column()
            .child(state.render(w))
            .child(ui::row()
                       .id("tint")
                       .height(30)
                       .hover([](ui::Style& s) { s.background = ui::rgb(0x00FF00); })
                       .child(ui::text("tint")))
            .child(
                ui::row().id("pad").height(30).hover([](ui::Style& s) { s.padding.left = 40; }).child(ui::text("pad")))
            .child(ui::row()
                       .id("ink")
                       .height(30)
                       .hover([](ui::Style& s) { s.color = ui::rgb(0xFF0000); })
                       .child(ui::text("ink")));
    });
    // Counted after the first build. The three hovers below must add nothing to it, which the
    // difference taken at the end proves.
    const auto builds = harness.build_count();
    const float text_x = harness.find_text("pad")->frame.origin.x;

    harness.mouse_move(harness.find("tint")->centre());
    EXPECT_EQ(harness.find("tint")->style.background, ui::rgb(0x00FF00));
    const auto tint = harness.find("tint")->frame;
    // The point lies 2 in from the top right corner, away from the text, so it shows the
    // background.
    EXPECT_EQ(harness.pixel({tint.right() - 2, tint.top() + 2}), ui::rgb(0x00FF00)) << "the new look is painted";
    harness.mouse_move(harness.find("pad")->centre());
    EXPECT_FALSE(harness.find("tint")->style.background) << "the look it left goes";
    EXPECT_EQ(harness.find_text("pad")->frame.origin.x, text_x + 40) << "a look that moves things is laid out";
    harness.mouse_move(harness.find("ink")->centre());
    EXPECT_EQ(harness.find_text("ink")->text_style.color, ui::rgb(0xFF0000)) << "the text inside takes the colour";
    EXPECT_EQ(harness.find_text("pad")->frame.origin.x, text_x);

    const auto a = harness.find("draft/A")->centre(), b = harness.find("draft/B")->centre();
    const auto c = harness.find("draft/C")->centre();
    harness.mouse_move(c);
    harness.mouse_down(c);
    // A step of 5 is enough to start the drag, while the 2 of the test above is not.
    harness.mouse_move({c.x + 5, c.y}, true);
    const auto started = harness.build_count();
    harness.mouse_move(a, true);
    harness.mouse_move(b, true);
    EXPECT_EQ(harness.build_count(), started) << "moving a drag builds nothing";
    EXPECT_EQ(harness.find("draft/B")->style.background, ui::rgba(0x2309D6, 0.06f));
    EXPECT_FALSE(harness.find("draft/A")->style.background);
    EXPECT_NEAR(harness.find("card")->frame.origin.y, b.y - 15, 0.5) << "the card stays under the pointer";
    // card/#0 is the card's text, so the child has to move along with the card although nothing is
    // built.
    EXPECT_NEAR(harness.find("card/#0")->frame.origin.y, b.y - 15, 0.5) << "with all it holds";
    EXPECT_EQ(started - builds, 1u) << "only the drag's start built the tree again";
    harness.mouse_up(b);
    // Dropping C on B puts it at index 1, so A, B becomes A, C, B.
    EXPECT_EQ(state.draft, (std::vector<std::string>{"A", "C", "B"}));
}

TEST(UiDrag, TheCardStaysInsideTheListItIsDraggedAlong) {
    Harness harness;
    harness.view([](ui::Window&) {
        // The margins put the list at x 20 to 220 and y 40 to 160. With a padding of 8 on each
        // side the rows span x 28 to 212, which is the card's width of 184.
        auto list = ui::column().id("list").margin(40, 0, 0, 20).width(200).height(120).padding(0, 8).scroll_y();
        for (int i = 0; i < 8; ++i)
            list.child(ui::row().id("row", std::size_t(i)).height(30).shrink(0).on_drag<int>(i, [](const int&) {
                return ui::box().id("card").width(184).height(30);
            }));
        return ui::column().child(list);
    });
    const auto list = harness.find("list")->frame;
    const auto from = harness.find("row-1")->centre();
    harness.mouse_move(from);
    harness.mouse_down(from);
    // The drag starts with a sideways step. row-1 has its centre at (120, 85), so the card is held
    // 92 from its left edge and 15 from its top.
    harness.mouse_move({from.x + 10, from.y}, true);
    struct Case {
        ui::Point to;
        ui::Point card; // its top-left corner
    };
    // In the first case the pointer at (124, 115) puts the card at (32, 100), which is 12 right of
    // the list's left edge and 60 below its top. In the second, 340 - 92 = 248 would pass the
    // edge, so the card is held at 220 - 184 = 36. The limit is the list's frame, not its padding:
    // to the left the card goes as far as 20, past the 28 where the rows start.
    const Case cases[] = {
        {{from.x + 4, from.y + 30}, {list.left() + 12, list.top() + 60}}, // follows the pointer within
        {{340, from.y}, {list.right() - 184, list.top() + 30}},           // sideways: up to the list's edge
        {{2, from.y}, {list.left(), list.top() + 30}},
        {{from.x, 470}, {list.left() + 8, list.bottom() - 30}}, // below the list
        {{from.x, 2}, {list.left() + 8, list.top()}},           // above it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.to.x) + "," + std::to_string(c.to.y));
        harness.mouse_move(c.to, true);
        const auto card = harness.find("card");
        ASSERT_TRUE(card);
        EXPECT_NEAR(card->frame.left(), c.card.x, 0.5);
        EXPECT_NEAR(card->frame.top(), c.card.y, 0.5);
    }
    harness.mouse_up({from.x, 2});
}

TEST(UiDrag, ADragIsNotAClick) {
    Harness harness;
    int clicks = 0;
    harness.view([&](ui::Window&) {
        return ui::column().child(ui::row()
                                      .id("row")
                                      .height(40)
                                      .on_click([&](const ui::ClickEvent&, ui::Window&) { ++clicks; })
                                      .on_drag<int>(7, [](const int&) { return ui::box().width(10).height(10); }));
    });
    auto at = harness.find("row")->centre();
    harness.mouse_down(at);
    harness.mouse_move({at.x + 10, at.y}, true);
    // The release is on the same row that took the press, which would be a click but for the drag
    // begun by the 10 points between.
    harness.mouse_up({at.x + 10, at.y});
    EXPECT_EQ(clicks, 0);
}

struct Fading {
    int flips = 0;
    Element render(ui::Window& window) {
        bool animate = flips > 0 && !window.reduce_motion();
        // With flips at 0 or motion reduced, the animation lasts 1 ms and its callback leaves the
        // opacity alone.
        ui::Animation animation{animate ? 120ms : 1ms};
        // The id holds the flip count, so a new page has a new id, and that is what starts the
        // animation from 0 again. The fade goes from 0.6 at t 0 to 1 at t 1.
        return ui::column().child(ui::box().id("page").height(50).animate("pet-page-" + std::to_string(flips),
                                                                          animation, [animate](Element& e, float t) {
                                                                              if (animate) e.opacity(0.6f + 0.4f * t);
                                                                          }));
    }
};

TEST(UiAnimation, FadesOverItsDurationAndRestartsWithANewId) {
    Harness harness;
    auto& state = harness.root(std::make_unique<Fading>());
    // Motion has to be allowed and flips above 0 before the next build, or the page would not fade
    // at all.
    harness.app().set_reduce_motion(false);
    state.flips = 1;
    harness.window().notify();
    harness.frame();
    EXPECT_NEAR(harness.find("page")->style.opacity, 0.6, 0.001);
    harness.advance(16ms);
    float early = harness.find("page")->style.opacity;
    EXPECT_GT(early, 0.6f);
    harness.advance(48ms);
    // 16 + 48 of the 120 ms have passed. The progress is eased before the callback gets it; in a
    // straight line the opacity would be about 0.81 here.
    float half = ui::ease_out_quint(64.f / 120.f);
    EXPECT_NEAR(harness.find("page")->style.opacity, 0.6 + 0.4 * half, 0.01);
    // This makes 144 ms in all, past the end, so the opacity has to be exactly 1 and not just near
    // it.
    harness.advance(80ms);
    EXPECT_EQ(harness.find("page")->style.opacity, 1.f);
    auto painted = harness.paint_count();
    harness.advance(200ms);
    EXPECT_EQ(harness.paint_count(), painted) << "a finished animation asks for no frames";
    state.flips = 2;
    harness.window().notify();
    harness.frame();
    EXPECT_NEAR(harness.find("page")->style.opacity, 0.6, 0.001) << "a new id starts again";
}

TEST(UiAnimation, ReducedMotionMakesAnimationsLastOneMillisecond) {
    Harness harness;
    // Starts outside the range of 0 to 1, so that the 0 below proves the callback ran in the first
    // frame.
    double progress = -1;
    harness.app().set_reduce_motion(true);
    harness.view([&](ui::Window&) {
        return ui::box().child(ui::box().id("menu").animate("menu", {500ms}, [&](Element&, float t) { progress = t; }));
    });
    EXPECT_EQ(progress, 0);
    harness.advance(1ms);
    harness.window().notify();
    harness.frame();
    EXPECT_EQ(progress, 1);
    // The setting belongs to the app and not to this view, so it is put back before the test ends.
    harness.app().set_reduce_motion(false);
}

TEST(UiFrames, TimersNextFrameCallbacksAndIdleWindows) {
    Harness harness;
    int renders = 0, fired = 0, next = 0;
    harness.view([&](ui::Window&) {
        ++renders;
        return ui::box().id("root");
    });
    int built = renders;
    auto painted = harness.paint_count();
    harness.advance(2000ms);
    EXPECT_EQ(renders, built) << "nothing dirty: no rebuild";
    EXPECT_EQ(harness.paint_count(), painted) << "nothing dirty: no repaint";
    harness.window().timer(530ms, [&](ui::Window& w) {
        ++fired;
        w.notify();
    });
    // Adds 100 rather than 1, so a cancelled timer that still fired would stand out in the same
    // counter.
    auto cancelled = harness.window().timer(100ms, [&](ui::Window&) { fired += 100; });
    harness.window().cancel_timer(cancelled);
    // 529 + 1 brings the clock to the 530 the timer was set for: it must not fire one millisecond
    // early, nor late.
    harness.advance(529ms);
    EXPECT_EQ(fired, 0);
    harness.advance(1ms);
    EXPECT_EQ(fired, 1);
    // advance also drew the frame that the timer's notify asked for; no frame call stands between.
    EXPECT_EQ(renders, built + 1) << "the notify in the timer rebuilt the next frame";
    harness.window().on_next_frame([&](ui::Window&) { ++next; });
    // Two frames are drawn, but the callback is used up by the first.
    harness.frame();
    harness.frame();
    EXPECT_EQ(next, 1);
}

} // namespace

namespace {

TEST(UiServices, PostedTasksRunOnTheMainThreadBeforeTheNextFrame) {
    Harness harness;
    harness.view([](ui::Window&) { return ui::box(); });
    std::thread::id ran_on;
    std::thread worker([&] { harness.app().post([&] { ran_on = std::this_thread::get_id(); }); });
    // Once the worker is joined, reading ran_on is no race, and a default thread id means that the
    // task is still waiting.
    worker.join();
    EXPECT_EQ(ran_on, std::thread::id());
    harness.frame();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(UiServices, ClipboardKeepsPlainText) {
    Harness harness;
    // The ñ takes more than one byte in UTF-8, so the check covers text beyond ASCII as well.
    harness.window().write_clipboard("1.500,50 ñ");
    EXPECT_EQ(harness.window().read_clipboard(), "1.500,50 ñ");
}

} // namespace

namespace {

TEST(UiDispatch, ScrollPassesThroughABlockingLayer) {
    Harness harness;
    std::vector<std::string> got;
    harness.view([&](ui::Window&) {
        return ui::box()
            .child(ui::column()
                       .id("list")
                       .height(200)
                       .on_scroll([&](const ui::ScrollEvent& e, ui::Window&) {
                           got.push_back("list " + std::to_string(int(e.delta.y)));
                       })
                       .on_mouse_down(ui::MouseButton::Left,
                                      [&](const ui::MouseEvent&, ui::Window&) { got.push_back("list down"); }))
            .child(ui::box().id("blocker").absolute().inset(0).block_mouse());
    });
    // blocker is the last child and covers the box, so it is in front at (50, 50). The press ends
    // there, while the wheel goes on to the list behind it.
    harness.scroll({50, 50}, {0, 30});
    harness.mouse_down({50, 50});
    EXPECT_EQ(got, (std::vector<std::string>{"list 30"}));
}

TEST(UiPaint, CanvasesPrepaintThenPaintFilledRectangles) {
    Harness harness({100, 100});
    std::vector<std::string> steps;
    harness.view([&](ui::Window&) {
        return ui::box().padding(10).child(
            ui::canvas([&](ui::Bounds b, ui::Window&) { steps.push_back("prepaint " + std::to_string(int(b.left()))); },
                       [&](ui::Bounds b, ui::Painter& p) {
                           steps.push_back("paint");
                           for (int i = 0; i < 3; ++i)
                               p.fill({{b.left() + float(i) * 20, b.top()}, {10, 4}}, ui::rgb(0xFF0000));
                       })
                .width(80)
                .height(20));
    });
    EXPECT_EQ(steps, (std::vector<std::string>{"prepaint 10", "paint"}));
    // The rectangles cover x 10 to 20, 30 to 40 and 50 to 60, and y 10 to 14. So x 25 is a gap, y
    // 14 is the first row below them, and x 75 is where a fourth would lie.
    EXPECT_EQ(harness.pixel({15, 12}), ui::rgb(0xFF0000));
    EXPECT_EQ(harness.pixel({25, 12}).a, 0) << "between the rectangles";
    EXPECT_EQ(harness.pixel({55, 13}), ui::rgb(0xFF0000));
    EXPECT_EQ(harness.pixel({55, 14}).a, 0) << "each is 4 points high";
    EXPECT_EQ(harness.pixel({75, 12}).a, 0) << "only three";
}

// Painting skips what lies outside the visible clip; whatever reaches into it must still show.
TEST(UiPaint, WhatReachesIntoAClipIsPaintedThoughItsFrameLiesOutside) {
    Harness harness({100, 100});
    harness.view([](ui::Window&) {
        auto at = [](Element e, float left, float top) { return std::move(e.absolute().left(left).top(top)); };
        // The clipping box spans x 20..100, y 25..75 of the window.
        return ui::box().child(
            at(ui::box().clip().width(80).height(50), 20, 25)
                .child(at(ui::box().width(20).height(20).background(ui::rgb(0xFF0000)), 0, -10))
                .child(at(ui::box().width(20).height(20), 30, 60)
                           .child(at(ui::box().width(20).height(20).background(ui::rgb(0x00FF00)), 0, -50)))
                .child(at(ui::text("MMMMMMMM").width(10).color(ui::rgb(0x0000FF)), -15, 40))
                .child(at(ui::box().width(8).height(20).shadow(ui::Shadow::Large), -10, 10)));
    });
    // True if some pixel in the area, sampled one point apart, has any alpha. That is enough for
    // text and shadow, whose exact colours depend on antialiasing and blur.
    auto painted = [&](ui::Bounds area) {
        for (float y = area.top(); y < area.bottom(); ++y)
            for (float x = area.left(); x < area.right(); ++x)
                if (harness.pixel({x, y}).a > 0) return true;
        return false;
    };
    // The red box spans y 15 to 35 and the clip starts at 25, so y 30 shows it and y 20 does not.
    EXPECT_EQ(harness.pixel({25, 30}), ui::rgb(0xFF0000)) << "a box half above the clip";
    EXPECT_EQ(harness.pixel({25, 20}).a, 0) << "its part above the clip";
    // The parent starts at (50, 85), below the clip's end at 75, and its child 50 higher, at y 35.
    // Skipping a whole subtree because its root is out of sight would lose the child.
    EXPECT_EQ(harness.pixel({55, 40}), ui::rgb(0x00FF00)) << "placed back inside by a parent lying outside";
    // The text's frame covers x 5 to 15, left of the clip, but its line runs on to the right past
    // x 30. The shadow's box covers x 10 to 18 and has no fill, so what shows from x 20 on is the
    // shadow.
    EXPECT_TRUE(painted({{30, 65}, {40, 10}})) << "a line of text running past its frame";
    EXPECT_TRUE(painted({{20, 40}, {3, 15}})) << "a shadow reaching in from the left";
}

// A tall rounded card is painted in bands (corners, plain middle, corners). A see-through child
// covering the card shows any row painted twice or missed; the card is symmetric top to bottom,
// so both corner bands must match each other mirrored.
TEST(UiPaint, ATallRoundedCardPaintsEveryRowOnceWithItsCorners) {
    Harness harness({120, 200});
    harness.view([](ui::Window&) {
        return ui::box().child(
            ui::box()
                .absolute()
                .left(10)
                .top(10)
                .width(100)
                .height(180)
                .radius(12)
                .clip()
                .background(ui::rgb(0xFFFFFF))
                .border(1, ui::rgb(0x202020))
                .child(ui::box().absolute().inset(0).background(ui::rgb(0x0000FF).with_alpha(0.5f))));
    });
    for (float scale : {1.f, 2.f}) {
        SCOPED_TRACE(scale);
        const auto picture = harness.picture(scale);
        // The card's edges in device pixels: at scale 2 it spans 20 to 220 across and 20 to 380
        // down.
        const int top = int(10 * scale), bottom = int(190 * scale), left = int(10 * scale), right = int(110 * scale);
        const int mid = (left + right) / 2, border = int(scale);
        auto channel = [](std::uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); };
        // Antialiased edges are not exactly symmetric even when painted whole.
        auto close = [&](std::uint32_t a, std::uint32_t b) {
            // Compares the four bytes of a pixel, alpha included, and allows each a difference of
            // 8 out of 255.
            for (int shift : {0, 8, 16, 24})
                if (std::abs(channel(a, shift) - channel(b, shift)) > 8) return false;
            return true;
        };
        EXPECT_EQ(picture.at(left, top) >> 24, 0u) << "the clip leaves the corner out for the child too";
        // Row top + 40 lies beyond the corner at both scales and serves as the reference. A row
        // painted twice would get the half-transparent blue twice, and a row missed would lack it.
        for (int y = top + border; y < bottom - border; ++y)
            ASSERT_EQ(picture.at(mid, y), picture.at(mid, top + 40)) << "row " << y << " of the middle column";
        // The left border is straight just between the corners, so the 12 points of the radius are
        // left out at each end.
        for (int y = top + int(12 * scale); y < bottom - int(12 * scale); ++y)
            ASSERT_EQ(picture.at(left, y), picture.at(left, top + 40)) << "row " << y << " of the left border";
        // 14 points are two more than the radius, so the first straight rows after the corner are
        // compared too. Row y from the top is matched with the row y up from the bottom.
        for (int y = 0; y < int(14 * scale); ++y)
            for (int x = left; x < right; ++x)
                ASSERT_TRUE(close(picture.at(x, top + y), picture.at(x, bottom - 1 - y)))
                    << "the corners at x " << x << ", " << y << " rows in";
    }
}

// Small rounded shapes are drawn from pictures kept across frames: a picture is never reused for
// another colour, ring width or place within a pixel.
TEST(UiPaint, SmallRoundedShapesKeepTheirOwnColourRingAndPlaceWithinAPixel) {
    Harness harness({140, 40});
    std::uint32_t colour = 0xFF0000;
    harness.view([&](ui::Window&) {
        auto circle = [&](float left, float top) {
            return ui::box().absolute().left(left).top(top).width(20).height(20).radius(10).background(ui::rgb(colour));
        };
        auto ring = [](float left, float width) {
            return ui::box().absolute().left(left).top(10).width(20).height(20).radius(6).border(width,
                                                                                                 ui::rgb(0x00FF00));
        };
        return ui::box().child(circle(10, 10)).child(circle(40.5f, 10.5f)).child(ring(70, 1)).child(ring(100, 3));
    });
    // Compares two areas of 24 by 26 points, each starting about two points left of its shape, and
    // gives true if all their pixels agree. The checks below want false.
    auto shifted_copy = [&](int from, int to, int dy) {
        for (int y = 8; y < 34; ++y)
            for (int x = 0; x < 24; ++x)
                if (harness.pixel({float(from + x), float(y)}) != harness.pixel({float(to + x), float(y + dy)}))
                    return false;
        return true;
    };
    EXPECT_EQ(harness.pixel({20, 20}), ui::rgb(0xFF0000));
    EXPECT_FALSE(shifted_copy(8, 38, 0)) << "half a pixel over, the circle's edges are covered differently";
    EXPECT_FALSE(shifted_copy(68, 98, 0)) << "a wider ring";
    // x 101 is inside the ring 3 wide, which covers 100 to 103; x 72 is past the one 1 wide, which
    // covers 70 to 71.
    EXPECT_EQ(harness.pixel({101, 20}), ui::rgb(0x00FF00));
    EXPECT_EQ(harness.pixel({72, 20}).a, 0) << "inside the thin ring";
    // The circle keeps its place and size, so the colour alone tells the new picture from the one
    // kept.
    colour = 0x0000FF;
    harness.window().notify();
    harness.frame();
    EXPECT_EQ(harness.pixel({20, 20}), ui::rgb(0x0000FF)) << "the same circle in another colour";
}

TEST(UiPaint, ImagesFromSvgBytesFillTheirBox) {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="28" height="28" viewBox="0 0 24 24">)"
                      R"(<circle cx="12" cy="12" r="12" fill="#0000FF"/></svg>)";
    auto picture = ui::Image::from_svg(std::as_bytes(std::span(svg)));
    ASSERT_TRUE(picture) << picture.error();
    // The natural size comes from width and height, 28 each, and not from the viewBox of 24.
    EXPECT_EQ(picture->natural_size(), (ui::Size{28, 28}));
    EXPECT_FALSE(ui::Image::from_svg(std::as_bytes(std::span(std::string_view("not svg")))));
    Harness harness({100, 100});
    harness.view([&](ui::Window&) {
        return ui::box().child(ui::box().width(40).height(40).radius(9999).clip().child(
            ui::image(*picture).width(ui::full).height(ui::full)));
    });
    EXPECT_EQ(harness.pixel({20, 20}), ui::rgb(0x0000FF));
    EXPECT_EQ(harness.pixel({1, 1}).a, 0) << "outside the circle";
}

} // namespace

namespace {

TEST(UiScroll, TheWheelMovesTheListAndTheWindowKeepsThePosition) {
    Harness harness({200, 200});
    bool shown = true;
    harness.view([&](ui::Window&) {
        auto root = ui::column();
        // With no list in the tree its node is gone, so the scroll position has to be kept by the
        // window.
        if (!shown) return root;
        auto list = ui::column().id("watchlist").height(100).padding_bottom(10).scroll_y();
        for (int i = 0; i < 20; ++i)
            list.child(ui::box()
                           .id("row", std::size_t(i))
                           .height(30)
                           .shrink(0)
                           .on_click([](const ui::ClickEvent&, ui::Window&) {}));
        return root.child(list);
    });
    // row-1 starts at 30, so a turn of 45 puts it at -15.
    harness.scroll({50, 50}, {0, 45});
    EXPECT_EQ(harness.find("watchlist/row-1")->frame.origin.y, -15);
    EXPECT_EQ(harness.find("watchlist")->frame.origin.y, 0) << "the container itself stays";
    // The content is 20 * 30 + 10 = 610 high, so the furthest scroll is 510, and the last row,
    // which ends at 600, is seen ending at 90.
    harness.scroll({50, 50}, {0, 10000});
    EXPECT_EQ(harness.find("watchlist/row-19")->frame.bottom(), 90) << "clamped at the end, padding kept";
    harness.scroll({50, 150}, {0, -100});
    EXPECT_EQ(harness.find("watchlist/row-19")->frame.bottom(), 90) << "outside the list the wheel does nothing";
    shown = false;
    harness.window().notify();
    harness.frame();
    shown = true;
    harness.window().notify();
    harness.frame();
    EXPECT_EQ(harness.find("watchlist/row-19")->frame.bottom(), 90) << "the position outlives a page change";
}

} // namespace

// Two pages with a button at the same place, as a flow's "Revisar" and the review's "Listo",
// and a stepper that stays where it is.
struct Flow {
    std::vector<std::string> log;
    bool second_page = false;
    int steps = 0;
    std::vector<std::string> rules{"BTC", "ETH", "USDC"};

    // Makes a button that logs its id with the click count, runs act and asks for a new build. act
    // changes just the state, so the old tree stays until the next frame, and a second press can
    // come in between.
    Element button(const std::string& id, std::function<void()> act) {
        return ui::box().id(id).height(30).block_mouse().on_click(
            [this, id, act = std::move(act)](const ui::ClickEvent& e, ui::Window& w) {
                log.push_back(id + " " + std::to_string(e.click_count));
                act();
                w.notify();
            });
    }
    Element render(ui::Window&) {
        // Both pages sit at the top of the root with one button 30 high, so done appears exactly
        // where next was. Their paths differ: root/form/next and root/review/done.
        auto page = ui::column().id(second_page ? "review" : "form");
        if (second_page) page.child(button("done", [this] { second_page = false; }));
        else page.child(button("next", [this] { second_page = true; }));
        auto rules_list = ui::column().id("rules");
        for (std::size_t i = 0; i < rules.size(); ++i)
            rules_list.child(button("remove-" + std::to_string(i), [this, i] {
                                 // The index is the one the rule had when this tree was built.
                                 // After an erase the next build gives the same id to another
                                 // rule, and the label is what tells the two apart.
                                 rules.erase(rules.begin() + long(i));
                             }).label("Quitar " + rules[i]));
        return ui::column().id("root").child(page).child(button("step", [this] { ++steps; })).child(rules_list);
    }
};

TEST(UiDispatch, TheLaterPressesOfAMultiClickReachNothingTheFirstClickBroughtUnderThePointer) {
    Harness harness;
    auto& flow = harness.root(std::make_unique<Flow>());
    const auto at = harness.find("next")->centre();
    // Each round is one press of the same series, with its number as the click count, at a point
    // taken before the page changed.
    for (int count = 1; count <= 4; ++count) {
        harness.mouse_down(at, ui::MouseButton::Left, count);
        harness.mouse_up(at);
    }
    EXPECT_TRUE(flow.second_page) << "the double, triple and fourth presses never reached done";
    EXPECT_EQ(flow.log, (std::vector<std::string>{"next 1"}));

    // This trace and those after it last to the end of the test, so a failure in a later step
    // prints the earlier headings too.
    SCOPED_TRACE("a press of its own, or one that left the spot, reaches the new page");
    harness.mouse_down(at, ui::MouseButton::Left, 1);
    harness.mouse_up(at);
    EXPECT_FALSE(flow.second_page);
    EXPECT_EQ(flow.log.back(), "done 1");

    SCOPED_TRACE("the new page not built yet when the second press comes");
    flow.log.clear();
    harness.mouse_down(at, ui::MouseButton::Left, 1);
    // These events go straight to the core instead of through the harness, so the tree still shows
    // next when the second press comes.
    harness.window().core().mouse_up({at, ui::MouseButton::Left, 1, {}});
    harness.window().core().mouse_down({at, ui::MouseButton::Left, 2, {}});
    harness.window().core().mouse_up({at, ui::MouseButton::Left, 1, {}});
    harness.frame();
    EXPECT_EQ(flow.log, (std::vector<std::string>{"next 1"}));
    EXPECT_TRUE(flow.second_page);

    SCOPED_TRACE("a row numbered as the one taken out, now with another label");
    flow.log.clear();
    const auto first = harness.find("remove-0")->centre();
    // Removing BTC makes ETH the new remove-0 at the same place with the same path. The second
    // press has to be dropped because of the label, or ETH would go too.
    harness.mouse_down(first, ui::MouseButton::Left, 1);
    harness.mouse_up(first);
    harness.mouse_down(first, ui::MouseButton::Left, 2);
    harness.mouse_up(first);
    EXPECT_EQ(flow.rules, (std::vector<std::string>{"ETH", "USDC"}));

    SCOPED_TRACE("a control that stays under the pointer takes every press of a double click");
    // step keeps its path, place and label over the rebuild, so a click count of 2 is no reason to
    // drop the press.
    const auto step = harness.find("step")->centre();
    harness.mouse_down(step, ui::MouseButton::Left, 1);
    harness.mouse_up(step);
    harness.mouse_down(step, ui::MouseButton::Left, 2);
    harness.mouse_up(step);
    EXPECT_EQ(flow.steps, 2);
}

TEST(UiScroll, RowsTakenOutAtTheEndLeaveTheRestInPlaceUntilTheListIsScrolledBack) {
    Harness harness({200, 200});
    int rows = 20;
    bool shown = true;
    float height = 100;
    harness.view([&](ui::Window&) {
        auto root = ui::column();
        if (!shown) return root;
        auto list = ui::column().id("list").height(height).scroll_y();
        for (int i = 0; i < rows; ++i) list.child(ui::box().id("row", std::size_t(i)).height(30).shrink(0));
        return root.child(list);
    });
    auto rebuild = [&] {
        harness.window().notify();
        harness.frame();
    };
    const auto top_of = [&](std::string_view row) { return harness.find(row)->frame.origin.y; };
    // 600 of content in a height of 100 gives a furthest scroll of 500; row-19 starts at 570 and
    // so shows at 70.
    harness.scroll({50, 50}, {0, 10000});
    ASSERT_EQ(top_of("list/row-19"), 70);
    // Now 540 of content would allow just 440, but the scroll stays at 500: row-17 starts at 510
    // and shows at 10, with 60 of empty room below it.
    rows = 18;
    rebuild();
    EXPECT_EQ(top_of("list/row-17"), 10) << "the rows above stay where they were";
    rebuild();
    EXPECT_EQ(top_of("list/row-17"), 10) << "and keep their place while nothing else changes";
    // Goes back to 480, which is still past 440. That becomes the new limit, so the turn of 10000
    // after it moves nothing.
    harness.scroll({50, 50}, {0, -20});
    EXPECT_EQ(top_of("list/row-17"), 30);
    harness.scroll({50, 50}, {0, 10000});
    EXPECT_EQ(top_of("list/row-17"), 30) << "the room at the end only goes, never comes back";
    // Going back to 380 passes below 440, after which the usual limit holds again: 510 - 440 = 70.
    harness.scroll({50, 50}, {0, -100});
    harness.scroll({50, 50}, {0, 10000});
    EXPECT_EQ(top_of("list/row-17"), 70) << "scrolled up past it, the list ends at its last row again";

    SCOPED_TRACE("a list of another height, or one shown again, ends at its last row");
    // The height changes along with the rows, so the scroll is cut back at once: 480 - 110 = 370,
    // and row-15 shows at 450 - 370 = 80.
    rows = 16;
    height = 110;
    rebuild();
    EXPECT_EQ(top_of("list/row-15"), 80);
    // The rows go while the list is not shown, so there is nothing on the screen to hold in place:
    // 420 - 110 = 310, and row-13 shows at 390 - 310 = 80.
    shown = false;
    rebuild();
    rows = 14;
    shown = true;
    rebuild();
    EXPECT_EQ(top_of("list/row-13"), 80);

    SCOPED_TRACE("a list opened anew starts at its top, shown or not");
    // The list is named by its id alone. The test draws a frame but has no need to call notify.
    harness.window().scroll_to_top("list");
    harness.frame();
    EXPECT_EQ(top_of("list/row-0"), 0);
    harness.scroll({50, 50}, {0, 90});
    // The call below comes while the list is out of the tree, so it has to change the position the
    // window keeps for it, which is 90 at this point.
    shown = false;
    rebuild();
    harness.window().scroll_to_top("list");
    shown = true;
    rebuild();
    EXPECT_EQ(top_of("list/row-0"), 0);
}
