#include "native/menu_popup.h"
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QScreen>
#include <QStyleHints>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include "native/menu.h"
#include "native/menu_qt.h"
// Xlib's macros last: they would clash with names above.
#include "tests/native/own_x_server.h"

namespace {

using namespace std::chrono_literals;

struct PlacementCase {
    const char* name;
    QSize menu;
    QPoint pointer;
    QPoint expected;
};
const QRect screen{0, 0, 1280, 800};
// 180 x 426 is about the app's menu.
const PlacementCase placement_cases[] = {
    {"docked right at mid-height", {180, 426}, {1250, 408}, {1250 - 4 - 180, 800 - 426}},
    {"docked right at the top", {180, 426}, {1250, 50}, {1066, 50}},
    {"docked right at the bottom", {180, 426}, {1250, 766}, {1066, 374}},
    {"docked left at mid-height", {180, 426}, {30, 408}, {35, 374}},
    {"free", {180, 426}, {600, 200}, {605, 200}},
    {"just room on the right", {180, 426}, {1280 - 180 - 5, 100}, {1280 - 180, 100}},
    {"a tall menu on a low screen", {180, 900}, {600, 400}, {605, 0}},
    {"too wide for either side, room below", {700, 300}, {640, 300}, {580, 305}},
    {"too wide for either side, room above", {700, 300}, {640, 700}, {580, 396}},
};

TEST(MenuPlacement, BesideThePointerWithinTheFreeArea) {
    for (const auto& c : placement_cases) {
        SCOPED_TRACE(c.name);
        const QPoint origin = native::menu_origin(c.menu, c.pointer, screen);
        EXPECT_EQ(origin, c.expected);
        const QRect menu(origin, c.menu);
        EXPECT_TRUE(screen.contains(menu) || c.menu.height() > screen.height()) << "off the screen";
        EXPECT_FALSE(
            menu.adjusted(-native::menu_gap, -native::menu_gap, native::menu_gap, native::menu_gap).contains(c.pointer))
            << "the pointer is on or next to a row";
    }
    // A panel's strip at the top is no place for the menu either.
    const QRect below_panel{0, 24, 1280, 776};
    EXPECT_EQ(native::menu_origin({180, 426}, {1250, 30}, below_panel), (QPoint{1066, 30}));
    EXPECT_EQ(native::menu_origin({180, 900}, {600, 400}, below_panel).y(), 24);
}

// The popups below hold the pointer and close at a click elsewhere, so they run on an X server
// of their own.
x_session::Session* session = nullptr;

void start_application() {
    session = &own_x_server::start("menu_popup_test", 1280, 800);
    pet_application_start(&own_x_server::argc, own_x_server::argv);
}

void settle(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

template <class Condition> bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 15s; // a loaded machine maps late
    while (!condition() && std::chrono::steady_clock::now() < deadline) settle(20ms);
    return condition();
}

void point_at(int x, int y) {
    session->xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
    eventually([&] { return QCursor::pos() == QPoint(x, y); });
}

// A menu of `rows` enabled rows, each titled `title` and its number; tags count from 1.
QMenu* menu_of(int rows, const std::string& title) {
    const auto png = native::wordmark_png();
    pet_menu_begin(png.data(), png.size());
    for (int row = 1; row <= rows; ++row) pet_menu_add((title + " " + std::to_string(row)).c_str(), row, 0, false);
    return native::menu_for_testing();
}

QMenu* pop_up() {
    QMenu* menu = native::menu_for_testing();
    pet_menu_popup();
    EXPECT_TRUE(eventually([&] { return menu->isVisible(); }));
    return menu;
}

// Whether a row is chosen within the time a loaded machine needs.
bool chosen() {
    int tag = 0;
    return eventually([&] { return tag != 0 || (tag = pet_menu_action()) != 0; });
}

void close(QMenu* menu) {
    menu->hide();
    settle(50ms);
}

TEST(MenuPopup, OpensBesideThePointerOnTheScreen) {
    start_application();
    for (const QPoint at : {QPoint{1250, 408}, QPoint{1250, 50}, QPoint{1250, 766}, QPoint{30, 408}}) {
        SCOPED_TRACE(std::to_string(at.x()) + "," + std::to_string(at.y()));
        menu_of(31, "Salir de WEZ Pet");
        point_at(at.x(), at.y());
        QMenu* menu = pop_up();
        EXPECT_FALSE(menu->geometry().contains(QCursor::pos()));
        EXPECT_TRUE(menu->screen()->availableGeometry().contains(menu->geometry()));
        close(menu);
    }
}

// A menu too big to miss the pointer: the clicks of the gesture that opened it choose nothing,
// a click after the pointer moved or after a pause does.
TEST(MenuPopup, TheOpeningClicksChooseNoRow) {
    start_application();
    const std::string wide(90, 'M');
    menu_of(40, wide);
    point_at(640, 400);
    QMenu* menu = pop_up();
    ASSERT_TRUE(menu->geometry().contains(QCursor::pos())) << "the menu was meant to lie under the pointer";
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();

    session->xdotool("click --repeat 2 --delay 60 1");
    settle(100ms);
    EXPECT_EQ(pet_menu_action(), 0);
    EXPECT_TRUE(menu->isVisible());
    settle(std::chrono::milliseconds(interval));
    session->xdotool("click 1");
    EXPECT_TRUE(chosen()) << "a click after the pause chooses";

    menu = pop_up();
    point_at(640, 440); // onto another row
    session->xdotool("click 1");
    EXPECT_TRUE(chosen()) << "a click after a move chooses";
    close(menu);
}

} // namespace
