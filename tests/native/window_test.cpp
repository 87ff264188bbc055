#include "native/window.h"
#include <QCoreApplication>
#include <QRect>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>
#include <gtest/gtest.h>
#include "native/menu.h"
#include "native/recording_indicator.h"
#include "platform/ui/ui.h"
// Xlib's macros last: they would clash with names above.
#include "tests/native/x_display.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

// One X server with a window manager and one app window for the whole program.
struct World {
    x_session::Session session{1024, 768};
    ui::App* app = nullptr;
    ui::Window* window = nullptr;
    void* view = nullptr;

    World() {
        x_display::use(session);
        static int argc = 1;
        static char name[] = "window_test";
        static char* argv[] = {name, nullptr};
        pet_application_start(&argc, argv);
        app = new ui::App(argc, argv, ui::AppIdentity{});
        window = &app->open_window(ui::WindowOptions{{{100, 100}, {352, 486}}, "WEZ Pet"});
        window->show();
        settle(300ms);
        view = reinterpret_cast<void*>(window->native_id());
    }
    void settle(std::chrono::milliseconds wait) { x_display::settle(session, wait); }
    Window x_window() const { return Window(window->native_id()); }
};

World* the_world = nullptr;
World& world() {
    if (!the_world) the_world = new World;
    return *the_world;
}

// Ends the X server with the program; the application objects go with the process.
struct Ending : testing::Environment {
    void TearDown() override {
        if (the_world) the_world->session.~Session();
    }
};
const auto* ending = testing::AddGlobalTestEnvironment(new Ending);

std::vector<std::string> net_states(Display* d, Window w) {
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 32, False, XA_ATOM, &type, &format, &items,
                       &after, &data);
    std::vector<std::string> names;
    for (unsigned long i = 0; i < items; ++i) {
        char* name = XGetAtomName(d, reinterpret_cast<Atom*>(data)[i]);
        names.emplace_back(name);
        XFree(name);
    }
    if (data) XFree(data);
    return names;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(NativeWindow, ConfiguredAboveOnEveryWorkspaceWithoutFocusAndClickThrough) {
    auto& w = world();
    EXPECT_FALSE(pet_configure(nullptr));
    ASSERT_TRUE(pet_configure(w.view));
    w.settle(300ms);
    Display* d = w.session.display();
    const auto states = net_states(d, w.x_window());
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(has(states, state)) << state;
    // On every workspace: the window manager keeps it on the pseudo-desktop "all".
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, w.x_window(), XInternAtom(d, "_NET_WM_DESKTOP", False), 0, 1, False, XA_CARDINAL, &type,
                       &format, &items, &after, &data);
    ASSERT_EQ(items, 1u);
    EXPECT_EQ(*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFF, 0xFFFFFFFFu);
    XFree(data);
    XWMHints* hints = XGetWMHints(d, w.x_window());
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE((hints->flags & InputHint) && !hints->input); // never takes the focus on its own
    XFree(hints);
    // Click-through at first but for the corner pixel, since mutter may never take clicks on a
    // window whose input shape it first saw empty.
    EXPECT_EQ(w.session.input_rectangles(w.x_window()), (std::vector<x_session::Rect>{{0, 0, 1, 1}}));
}

TEST(NativeWindow, InputShapeFollowsTheMaskAndTheInteractiveFlag) {
    auto& w = world();
    ASSERT_TRUE(pet_configure(w.view));
    std::array<std::uint64_t, 4> rows{0b1111, 0, 0b1111, 0}; // columns 0 to 3 of two rows
    pet_input_shape(w.view, rows.data(), 2, 10, 20, 0, 96, 352, 390);
    w.settle(100ms);
    auto rects = w.session.input_rectangles(w.x_window());
    EXPECT_EQ(rects.size(), 2u);
    EXPECT_EQ(w.session.input_extent(w.x_window()), (x_session::Rect{0, 20, 352, 466}));
    pet_input(w.view, true);
    w.settle(100ms);
    EXPECT_EQ(w.session.input_extent(w.x_window()), (x_session::Rect{0, 0, 352, 486}));
    pet_input(w.view, false);
    pet_input_shape(w.view, rows.data(), 2, 10, 20, 0, 0, 0, 0); // panel closed
    w.settle(100ms);
    EXPECT_EQ(w.session.input_extent(w.x_window()), (x_session::Rect{10, 20, 4, 2}));
}

// This X server runs no compositing manager, so the window is cut to what it draws.
TEST(NativeWindow, BoundingShapeIsTheSpriteAndTheRoundedCard) {
    auto& w = world();
    ASSERT_TRUE(pet_configure(w.view));
    const auto in_shape = [&](int x, int y) {
        for (const auto& r : w.session.bounding_rectangles(w.x_window()))
            if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
        return false;
    };
    const std::array<std::uint64_t, 4> rows{0b1111, 0, 0b0110, 0}; // columns 0 to 3, then 1 and 2
    pet_visible_shape(w.view, rows.data(), 2, 2, 10, 20, 0, 96, 352, 390, 12);
    w.settle(100ms);
    EXPECT_TRUE(in_shape(10, 20) && in_shape(13, 20) && in_shape(11, 21) && in_shape(12, 21));
    EXPECT_FALSE(in_shape(9, 20) || in_shape(14, 20) || in_shape(10, 21) || in_shape(13, 21) || in_shape(10, 22));
    EXPECT_TRUE(in_shape(12, 96) && in_shape(0, 108) && in_shape(175, 300) && in_shape(351, 485 - 12));
    EXPECT_FALSE(in_shape(0, 96) || in_shape(351, 96) || in_shape(0, 485) || in_shape(351, 485)); // corners cut
    EXPECT_FALSE(in_shape(175, 95) || in_shape(175, 50));

    pet_visible_shape(w.view, rows.data(), 2, 2, 10, 20, 0, 0, 0, 0, 12); // panel closed
    w.settle(100ms);
    EXPECT_FALSE(in_shape(175, 300));
    EXPECT_TRUE(in_shape(10, 20));
    pet_visible_shape(w.view, rows.data(), 2, 2, 30, 20, 0, 0, 0, 0, 12); // the sprite moved in the window
    w.settle(100ms);
    EXPECT_FALSE(in_shape(10, 20));
    EXPECT_TRUE(in_shape(30, 20));
}

// This X server runs no compositing manager: the "Te escucho…" pill is cut to the pixels its
// rounded outline covers wholly, so that no corner shows black.
TEST(NativeWindow, RecordingIndicatorIsCutToItsRoundedOutline) {
    auto& w = world();
    const native::RecordingIndicator indicator;
    w.settle(200ms);
    const Window pill = Window(indicator.window()->winId());
    const auto in_shape = [&](int x, int y) {
        for (const auto& r : w.session.bounding_rectangles(pill))
            if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
        return false;
    };
    EXPECT_FALSE(in_shape(0, 0) || in_shape(207, 0) || in_shape(0, 43) || in_shape(207, 43) || in_shape(21, 0) ||
                 in_shape(0, 21));
    EXPECT_TRUE(in_shape(22, 0) && in_shape(1, 21) && in_shape(104, 22) && in_shape(185, 43));
}

// With the mascot at the bottom centre, where the pill would cover its head, the pill shows
// beside it at its usual height; away from the mascot it keeps its usual place.
TEST(NativeWindow, RecordingIndicatorKeepsClearOfTheMascot) {
    auto& w = world();
    ASSERT_TRUE(pet_configure(w.view));
    const QRect usual((1024 - 208) / 2, 768 - 48 - 44, 208, 44);
    std::vector<std::uint64_t> rows;
    for (int row = 0; row < 84; ++row) rows.insert(rows.end(), {~std::uint64_t(0), (std::uint64_t(1) << 20) - 1});
    const QRect sprite((1024 - 84) / 2, usual.top() - 20, 84, 84);
    const QPoint inside(134, 402); // the sprite's place in the window, below the panel's room
    pet_place(w.view, sprite.x() - inside.x(), sprite.y() - inside.y(), 352, 486);
    pet_input_shape(w.view, rows.data(), 84, inside.x(), inside.y(), 0, 0, 0, 0);
    w.settle(200ms);
    {
        const native::RecordingIndicator indicator;
        const QRect shown = indicator.window()->geometry();
        EXPECT_FALSE(shown.intersects(sprite.adjusted(-8, -8, 8, 8))) << shown.x() << "," << shown.y();
        EXPECT_EQ(shown.top(), usual.top());
        EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(shown));
    }
    pet_place(w.view, 100, 100, 352, 486);
    w.settle(200ms);
    const native::RecordingIndicator indicator;
    EXPECT_EQ(indicator.window()->geometry(), usual) << "nothing of the app is in its way";
}

TEST(NativeWindow, MovesAtOnceAndCoalescesResizes) {
    auto& w = world();
    ASSERT_TRUE(pet_configure(w.view));
    pet_place(w.view, 200, 150, 352, 486);
    w.settle(300ms);
    EXPECT_EQ(w.session.geometry(w.x_window()), (x_session::Rect{200, 150, 352, 486}));
    pet_place(w.view, 210, 160, 400, 500);
    pet_place(w.view, 220, 170, 420, 520);
    pet_place(w.view, 230, 180, 420, 520); // a plain move while the resize waits is folded in
    w.settle(400ms);
    EXPECT_EQ(w.session.geometry(w.x_window()), (x_session::Rect{230, 180, 420, 520}));
    pet_place(w.view, 100, 100, 352, 486);
    w.settle(300ms);
}

TEST(NativeWindow, InteractiveInputCoversTheWindowAtItsNewestSize) {
    auto& w = world();
    ASSERT_TRUE(pet_configure(w.view));
    pet_place(w.view, 100, 100, 352, 486);
    pet_input(w.view, true);
    w.settle(100ms);
    EXPECT_EQ(w.session.input_extent(w.x_window()), (x_session::Rect{0, 0, 352, 486}));
    pet_place(w.view, 100, 100, 452, 566); // a panel resized under the pointer
    w.settle(300ms);
    EXPECT_EQ(w.session.geometry(w.x_window()), (x_session::Rect{100, 100, 452, 566}));
    EXPECT_EQ(w.session.input_extent(w.x_window()), (x_session::Rect{0, 0, 452, 566}));
    pet_input(w.view, false);
    pet_place(w.view, 100, 100, 352, 486);
    w.settle(300ms);
}

TEST(NativeWindow, PointerScreensAndSettings) {
    auto& w = world();
    w.session.xdotool("mousemove 321 123");
    w.settle(100ms);
    std::int32_t x = 0, y = 0;
    EXPECT_FALSE(pet_pointer(&x, &y));
    EXPECT_EQ(x, 321);
    EXPECT_EQ(y, 123);
    w.session.xdotool("mousedown 1");
    w.settle(100ms);
    EXPECT_TRUE(pet_pointer(&x, &y));
    w.session.xdotool("mouseup 1");
    w.session.xdotool("mousemove 400 300");
    w.settle(100ms);
    EXPECT_FALSE(pet_pointer(&x, &y));
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);

    // The pointer warped to (to_x, to_y) from another client, which sends no input event, and
    // read until it is seen there or `within` has passed.
    const auto warped = [&](int to_x, int to_y, std::chrono::milliseconds within) {
        Display* other = XOpenDisplay(w.session.display_name().c_str());
        if (!other) return false;
        XWarpPointer(other, None, DefaultRootWindow(other), 0, 0, 0, 0, to_x, to_y);
        XCloseDisplay(other);
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline && (pet_pointer(&x, &y), x != to_x || y != to_y))
            w.settle(20ms);
        return true;
    };
    // A warped pointer is still seen within a second.
    ASSERT_TRUE(warped(10, 20, 1500ms));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    // Over the app's window, where the toolkit sees the motion, it is seen at the next read,
    // as an absolute move is on a server that makes no raw event for it.
    ASSERT_TRUE(pet_configure(w.view));
    pet_input(w.view, true);
    w.settle(100ms);
    pet_pointer(&x, &y);
    ASSERT_TRUE(warped(250, 260, 400ms));
    EXPECT_EQ(x, 250);
    EXPECT_EQ(y, 260);
    pet_input(w.view, false);

    const PetScreen primary = pet_screen(false, 0, 0);
    EXPECT_EQ(primary.w, 1024);
    EXPECT_EQ(primary.h, 768);
    const PetScreen nowhere = pet_screen(true, -5000, -5000);
    EXPECT_EQ(nowhere.w, primary.w); // no screen there: the primary one
    EXPECT_GT(pet_double_click_interval(), 0);
    EXPECT_FALSE(pet_glass(w.view, 96, 352, 390, 12, false));
    EXPECT_EQ(pet_key_down_id(), 0u);
}

} // namespace
