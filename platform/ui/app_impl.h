// The application's state behind ui::App. Internal to platform/ui.
#pragma once
#include <QGuiApplication>
#include <QSocketNotifier>
#include <optional>
#include <map>
#include <memory>
#include <vector>
#include "platform/ui/core.h"

class QWindow;

namespace ui {

class AppearanceWatcher;
class NotificationClient;

struct App::Impl {
    App* app = nullptr;
    AppIdentity identity;
    std::unique_ptr<QGuiApplication> qt_app;
    bool testing = false;
    std::chrono::steady_clock::time_point fake_now{};

    // A timer's callback returns the wait before it runs again, or none for the last time.
    using Again = std::optional<std::chrono::milliseconds>;
    struct Timer {
        TimerId id;
        std::function<Again()> callback;
    };
    std::multimap<std::chrono::steady_clock::time_point, Timer> timers;
    TimerId next_timer = 1;
    // The event loop is woken for the earliest deadline by a timer file that it watches: setting
    // it again is one system call, where a Qt timer is unregistered and registered on every turn.
    int waker = -1;
    std::unique_ptr<QSocketNotifier> waker_watch;
    std::optional<std::chrono::steady_clock::time_point> armed; // the deadline `waker` is set for
    bool firing = false;
    std::vector<TimerId> due; // the turn's timers, kept to spare an allocation per turn
    TimerId running = 0;      // the timer whose callback runs now
    bool running_cancelled = false;

    // While timers run, the frames they ask for are painted at the end of the same turn instead
    // of in a later wake of the event loop.
    bool in_turn = false;
    std::vector<WindowCore*> frames_due;
    std::unique_ptr<QSocketNotifier> termination; // the read end of the signal pipe

    bool reduce_motion = false;
    Appearance appearance = Appearance::Light;
    std::vector<std::unique_ptr<Window>> windows;
    std::shared_ptr<AppearanceWatcher> appearance_watcher;
    std::shared_ptr<NotificationClient> notifications;

    TimerId add_timer(std::chrono::milliseconds delay, std::function<Again()>);
    void arm();      // wakes the event loop at the earliest deadline
    void fire_due(); // runs every timer whose deadline has passed, in deadline order
    void appearance_changed(Appearance);
};

std::shared_ptr<AppearanceWatcher> watch_appearance(App::Impl&); // reads the preference and follows it
void follow_appearance(AppearanceWatcher&, QWindow&);            // a palette change reaching the window counts
std::unique_ptr<Window> make_window(App&, WindowOptions);        // a real window on the platform
std::unique_ptr<Window> make_test_window(App&, Size);            // a window drawn only on request

} // namespace ui
