#include "native/menu.h"
#include <QAction>
#include <QColor>
#include <QRect>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <gtest/gtest.h>
#include "native/menu_qt.h"
#include "native/tray_ink.h"
// Xlib's macros last: they would clash with names above.
#include "tests/native/own_x_server.h"

namespace {

using namespace std::chrono_literals;

// A popup menu holds the pointer and closes at a click elsewhere, so the tests run on an X
// server of their own: on a shared one, other tests' pointer moves and clicks close it.
x_session::Session* session = nullptr;

// One widgets application on the program's own X server.
void start_application() {
    session = &own_x_server::start("menu_test", 1024, 768);
    pet_application_start(&own_x_server::argc, own_x_server::argv);
}

void settle(int milliseconds) {
    for (int i = 0; i < milliseconds / 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
}

std::vector<QAction*> rows(QMenu* menu) {
    std::vector<QAction*> result;
    for (QAction* action : menu->actions()) result.push_back(action);
    return result;
}

void build_menu() {
    const auto png = native::wordmark_png();
    pet_menu_begin(png.data(), png.size());
    pet_menu_add("Mercado abierto", 0, 0, false);
    pet_menu_add("Actualizar", 1, 0, false);
    pet_menu_add("", 0, 0, false);
    pet_menu_add("Apariencia", 0, 2, false);
    pet_menu_add("Sistema", 2, 2, true);
    pet_menu_add("Claro", 3, 2, false);
    pet_menu_add("", 0, 2, false); // a separator never goes into a submenu
    pet_menu_add("Salir de WEZ Pet", 4, 0, false);
}

TEST(NativeMenu, RowsGroupsAndPicks) {
    start_application();
    build_menu();
    QMenu* menu = native::menu_for_testing();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "WEZ Pet");
    const auto main_rows = rows(menu);
    ASSERT_EQ(main_rows.size(), 6u);
    EXPECT_EQ(main_rows[0]->text(), "Mercado abierto");
    EXPECT_FALSE(main_rows[0]->isEnabled()); // no action: shown disabled
    EXPECT_TRUE(main_rows[1]->isEnabled());
    EXPECT_TRUE(main_rows[2]->isSeparator());
    ASSERT_NE(main_rows[3]->menu(), nullptr);
    EXPECT_EQ(main_rows[3]->text(), "Apariencia");
    EXPECT_TRUE(main_rows[4]->isSeparator());
    EXPECT_EQ(main_rows[5]->text(), "Salir de WEZ Pet");

    const auto theme_rows = rows(main_rows[3]->menu());
    ASSERT_EQ(theme_rows.size(), 2u);
    EXPECT_TRUE(theme_rows[0]->isChecked());
    EXPECT_FALSE(theme_rows[1]->isChecked());

    EXPECT_EQ(pet_menu_action(), 0);
    theme_rows[1]->trigger();
    main_rows[5]->trigger(); // a second pick before the next tick replaces the first
    EXPECT_EQ(pet_menu_action(), 4);
    EXPECT_EQ(pet_menu_action(), 0);

    // A rebuild replaces the whole menu.
    pet_menu_begin(nullptr, 0);
    pet_menu_add("Solo", 1, 0, false);
    settle(50);
    EXPECT_EQ(rows(native::menu_for_testing()).size(), 1u);
}

TEST(NativeMenu, PopsUpAtThePointerWithoutATrayHost) {
    start_application();
    build_menu();
    pet_menu_popup();
    QMenu* menu = native::menu_for_testing();
    EXPECT_FALSE(menu->isVisible()); // queued: not inside the caller's handling
    // A loaded machine may take a while to run the queue and map the menu.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!menu->isVisible() && std::chrono::steady_clock::now() < deadline) settle(20);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
}

TEST(NativeMenu, IconAppearsInATrayHost) {
    start_application();
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "a tray host is already running";
    QProcess host;
    host.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                          "--transparent", "false", "--tint", "0xE5E5EF"});
    ASSERT_TRUE(host.waitForStarted(5000)) << "trayer is not installed";
    for (int i = 0; i < 100 && !QSystemTrayIcon::isSystemTrayAvailable(); ++i) settle(50);
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    build_menu();
    const auto docked = [] { return native::tray_for_testing() && native::tray_for_testing()->isVisible(); };
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!docked() && std::chrono::steady_clock::now() < deadline) settle(50);
    settle(300); // the host paints the icon after docking it; the shot below needs it drawn
    ASSERT_NE(native::tray_for_testing(), nullptr);
    EXPECT_TRUE(native::tray_for_testing()->isVisible());
    EXPECT_EQ(native::tray_for_testing()->toolTip(), "WEZ Pet");

    const char* build = std::getenv("WEZ_BINARY_DIR");
    const auto shots = (build ? std::filesystem::path(build) : std::filesystem::current_path()) / "shots";
    std::filesystem::create_directories(shots);
    const auto shot = shots / "tray.png";
    std::filesystem::remove(shot);
    // The tray sits at the top right of the screen.
    QProcess::execute("import", {"-window", "root", "-gravity", "NorthEast", "-crop", "240x32+0+0", "+repage",
                                 QString::fromStdString(shot.string())});
    EXPECT_TRUE(std::filesystem::exists(shot));
    host.terminate();
    host.waitForFinished(3000);
}

TEST(TrayInk, ContrastAndTheInkThatStandsOut) {
    EXPECT_NEAR(native::contrast(Qt::white, Qt::black), 21, 1e-9);
    EXPECT_NEAR(native::contrast(QColor(0x777777), Qt::white), 4.48, 0.01);
    EXPECT_EQ(native::ink_on(QColor(0x202020)), QColor(native::light_ink));
    EXPECT_EQ(native::ink_on(QColor(0xF0F0F0)), QColor(native::dark_ink));
    EXPECT_EQ(native::ink_on(QColor(0x3A6EA5)), QColor(native::light_ink)); // a mid blue
}

// What the screen shows of the icon on its panel: the strongest contrast of its pixels with the
// panel, and how many of them reach 4.5:1.
struct OnThePanel {
    double strongest = 1;
    int readable = 0;
};

OnThePanel look_at_icon(QRect icon) {
    const auto pixels = session->screen();
    const auto at = [&](int x, int y) { return QColor(QRgb(pixels[std::size_t(y) * 1024 + std::size_t(x)])); };
    const QColor panel = at(icon.left() - 1, icon.top() - 1); // the panel's corner, just outside the icon
    OnThePanel seen;
    for (int y = icon.top(); y <= icon.bottom(); ++y)
        for (int x = icon.left(); x <= icon.right(); ++x) {
            const double ratio = native::contrast(at(x, y), panel);
            seen.strongest = std::max(seen.strongest, ratio);
            seen.readable += ratio >= 4.5;
        }
    return seen;
}

// On a dark panel and then on a light one that takes its place, the wordmark stands out.
TEST(NativeMenu, IconStandsOutOnADarkAndOnALightPanel) {
    start_application();
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "a tray host is already running";
    bool built = false;
    for (const char* tint : {"0x202020", "0xf0f0f0"}) {
        SCOPED_TRACE(tint);
        QProcess host;
        host.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                              "--transparent", "true", "--alpha", "0", "--tint", tint});
        ASSERT_TRUE(host.waitForStarted(5000)) << "trayer is not installed";
        for (int i = 0; i < 100 && !QSystemTrayIcon::isSystemTrayAvailable(); ++i) settle(50);
        ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
        if (!std::exchange(built, true)) build_menu();
        OnThePanel seen;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        do {
            settle(100);
            const QRect icon = native::tray_for_testing()->geometry();
            if (icon.width() > 4 && icon.left() > 0 && icon.top() > 0) seen = look_at_icon(icon);
        } while (seen.readable < 25 && std::chrono::steady_clock::now() < deadline);
        EXPECT_GE(seen.strongest, 4.5);
        EXPECT_GE(seen.readable, 25) << "pixels of the wordmark at 4.5:1 or more, the strongest " << seen.strongest;
        RecordProperty(std::string("contrast_") + tint, std::to_string(seen.strongest));

        const char* build = std::getenv("WEZ_BINARY_DIR");
        const auto shots = (build ? std::filesystem::path(build) : std::filesystem::current_path()) / "shots";
        std::filesystem::create_directories(shots);
        const auto shot = shots / (std::string("tray-panel-") + (tint[2] == '2' ? "dark" : "light") + ".png");
        QProcess::execute("import", {"-window", "root", "-gravity", "NorthEast", "-crop", "120x32+0+0", "+repage",
                                     QString::fromStdString(shot.string())});
        host.terminate();
        host.waitForFinished(3000);
        for (int i = 0; i < 100 && QSystemTrayIcon::isSystemTrayAvailable(); ++i) settle(50);
    }
}

} // namespace
