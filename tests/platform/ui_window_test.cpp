// The demo scene in a real window on the X server (Xvfb under the test command).
#include "tests/platform/private_display.h"
#include "tests/platform/ui_demo_scene.h"
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Tests run in the build folder, which WEZ_BINARY_DIR also names.
std::filesystem::path shots() {
    const char* build = std::getenv("WEZ_BINARY_DIR");
    return (build ? std::filesystem::path(build) : std::filesystem::current_path()) / "shots";
}

template <class F> bool pump_until(F done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

void pump_for(std::chrono::milliseconds span) {
    pump_until([] { return false; }, span);
}

std::string run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), int(buffer.size()), pipe.get())) out += buffer.data();
    return out;
}

struct Scene {
    std::vector<std::string> clicked, keys;
    std::vector<int> presses;
    bool emptied = false;
    bool hover_probe = false; // a white window whose top 200 points turn red under the pointer
    ui::Element render(ui::Window&) {
        if (emptied) return ui::box().width(ui::full).height(ui::full);
        if (hover_probe)
            return ui::box()
                .width(ui::full)
                .height(ui::full)
                .background(ui::rgb(0xFFFFFF))
                .child(ui::box().width(ui::full).height(200).hover(
                    [](ui::Style& s) { s.background = ui::rgb(0xFF0000); }));
        auto tree = demo::scene(demo::quotes(8), 1);
        tree.on_mouse_down(ui::MouseButton::Left,
                           [this](const ui::MouseEvent& e, ui::Window&) { presses.push_back(e.click_count); });
        tree.on_key_down([this](const ui::KeyEvent& e, ui::Window& w) {
            std::string m = std::string(e.modifiers.control ? "C" : "") + (e.modifiers.alt ? "A" : "") +
                            (e.modifiers.shift ? "S" : "") + (e.modifiers.command ? "M" : "");
            keys.push_back(e.key + "/" + e.character.value_or("-") + "/" + m);
            w.stop_propagation();
        });
        return tree.on_click([this](const ui::ClickEvent& e, ui::Window&) {
            clicked.push_back(std::to_string(int(e.up.x)) + "," + std::to_string(int(e.up.y)));
        });
    }
};

TEST(UiWindow, ShowsTheDemoTransparentAboveTheDesktop) {
    PrivateDisplay display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    setenv("DISPLAY", display.name.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "ui_window_test";
    char* argv[] = {name, nullptr};
    ui::App app(argc, argv, {});
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_TRUE(ui::register_barlow(app));
    constexpr int x = 200, y = 150;
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage before = screen->grabWindow(0, x, y, 352, 486).toImage();

    auto& window = app.open_window({{{x, y}, demo::window_size}, "WEZ Pet"});
    auto& scene = window.set_root(std::make_unique<Scene>());
    ASSERT_TRUE(pump_until([&] { return window.paint_count() > 0; }, 5s));
    pump_for(300ms);

    QImage after = screen->grabWindow(0, x, y, 352, 486).toImage();
    auto path = shots() / "ui_demo_xvfb.png";
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(after.save(QString::fromStdString(path.string())));
    EXPECT_EQ(after.pixel(1, 97), before.pixel(1, 97)) << "the desktop shows through outside the corner";
    EXPECT_EQ(after.pixel(20, 40), before.pixel(20, 40)) << "and beside the mascot";
    EXPECT_EQ(after.pixel(176, 120), QColor(Qt::white).rgb()) << "the card is drawn";
    EXPECT_EQ(after.pixel(176, 40), QColor(0x5D, 0x51, 0xFC).rgb()) << "the mascot canvas is drawn";

    auto properties = run("xprop -id " + std::to_string(window.native_id()) + " _NET_WM_STATE _NET_WM_USER_TIME");
    EXPECT_NE(properties.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << properties;
    EXPECT_NE(properties.find("_NET_WM_STATE_ABOVE"), std::string::npos) << properties;
    EXPECT_NE(properties.find("_NET_WM_USER_TIME(CARDINAL) = 0"), std::string::npos) << "shown without taking focus";

    auto painted = window.paint_count();
    pump_for(500ms);
    EXPECT_EQ(window.paint_count(), painted) << "an idle window is not repainted";

    // The header does not block the pointer, so the press reaches the root behind it.
    run("xdotool mousemove " + std::to_string(x + 60) + " " + std::to_string(y + 120) + " click 1");
    ASSERT_TRUE(pump_until([&] { return !scene.clicked.empty(); }, 3s)) << "a real click reaches the tree";
    EXPECT_EQ(scene.clicked.front(), "60,120");
    pump_for(600ms); // past the double-click interval
    scene.presses.clear();
    run("xdotool click --repeat 2 --delay 60 1");
    ASSERT_TRUE(pump_until([&] { return scene.presses.size() >= 2; }, 3s));
    pump_for(100ms);
    EXPECT_EQ(scene.presses, (std::vector<int>{1, 2})) << "one press event each, the second counting two";
    // A busy moment between the two presses does not split them: the second one, handled long
    // after the first, still counts two.
    pump_for(600ms);
    scene.presses.clear();
    run("(xdotool click --repeat 2 --delay 60 1) >/dev/null 2>&1 &");
    ASSERT_TRUE(pump_until([&] { return !scene.presses.empty(); }, 3s));
    QThread::msleep(700);
    ASSERT_TRUE(pump_until([&] { return scene.presses.size() >= 2; }, 3s));
    EXPECT_EQ(scene.presses, (std::vector<int>{1, 2}));
    // A pointer moved between the presses was aimed again: its press is a first click, while a
    // hand's jitter of a point still makes a double click.
    const std::pair<int, std::vector<int>> moves[] = {{4, {1, 1}}, {1, {1, 2}}};
    for (const auto& [by, counts] : moves) {
        pump_for(600ms);
        scene.presses.clear();
        run("xdotool click 1 mousemove_relative -- " + std::to_string(by) + " 0 sleep 0.05 click 1");
        ASSERT_TRUE(pump_until([&] { return scene.presses.size() >= 2; }, 3s));
        EXPECT_EQ(scene.presses, counts) << "moved by " << by;
    }
    // Input that arrived while the loop was busy is handled before the timers that came due
    // meanwhile.
    pump_for(600ms);
    scene.presses.clear();
    std::optional<std::size_t> presses_at_timer;
    app.timer(50ms, [&] { presses_at_timer = scene.presses.size(); });
    run("(xdotool click 1) >/dev/null 2>&1 &");
    QThread::msleep(400);
    ASSERT_TRUE(pump_until([&] { return presses_at_timer.has_value(); }, 3s));
    EXPECT_EQ(*presses_at_timer, 1u);

    run("xdotool key a shift+a ctrl+a alt+Left super+f Tab Return space");
    pump_until([&] { return scene.keys.size() >= 8; }, 3s);
    EXPECT_EQ(scene.keys, (std::vector<std::string>{"a/a/", "a/A/S", "a/-/C", "left/-/A", "f/-/M", "tab/-/", "enter/-/",
                                                    "space/ /"}));

    // The window moving under a pointer that stays put changes what it hovers, though no mouse
    // event comes: the window grows upwards that way when the panel opens.
    scene.hover_probe = true;
    window.notify();
    run("xdotool mousemove " + std::to_string(x + 50) + " " + std::to_string(y + 300));
    const auto probe_red = [&](int top) {
        return screen->grabWindow(0, x + 50, top + 100, 1, 1).toImage().pixel(0, 0) == QColor(Qt::red).rgb();
    };
    pump_for(300ms);
    EXPECT_FALSE(probe_red(y)) << "the pointer is below the probe";
    window.set_bounds({{x, float(y + 200)}, demo::window_size});
    EXPECT_TRUE(pump_until([&] { return probe_red(y + 200); }, 3s)) << "the probe moved under the pointer";
    window.set_bounds({{x, float(y + 400)}, demo::window_size});
    EXPECT_TRUE(pump_until([&] { return !probe_red(y + 400); }, 3s)) << "the pointer is above the window";
    window.set_bounds({{x, float(y)}, demo::window_size});
    scene.hover_probe = false;

    // A repaint clears what the previous tree painted, not only what the new one paints.
    scene.emptied = true;
    window.notify();
    pump_for(300ms);
    QImage emptied = screen->grabWindow(0, x, y, 352, 486).toImage();
    EXPECT_EQ(emptied.pixel(176, 120), before.pixel(176, 120)) << "the card is gone";
    EXPECT_EQ(emptied.pixel(176, 40), before.pixel(176, 40)) << "and the mascot";

    // Without a settings portal the desktop's palette decides, and a new one is followed.
    if (!ui::desktop_appearance()) {
        const QPalette light = QGuiApplication::palette();
        QGuiApplication::setPalette(QPalette(QColor(0x20, 0x20, 0x24)));
        EXPECT_TRUE(pump_until([&] { return app.appearance() == ui::Appearance::Dark; }, 3s));
        QGuiApplication::setPalette(light);
        EXPECT_TRUE(pump_until([&] { return app.appearance() == ui::Appearance::Light; }, 3s));
    }
}

} // namespace
