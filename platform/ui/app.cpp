/*
 * Runs the application and its windows on Qt's event loop. Timers sit in a map ordered by
 * deadline: adding or cancelling one sets a timer file to the earliest deadline, and the loop,
 * woken by it, runs what is due and then paints the frames those callbacks asked for. A test
 * application has neither the file nor a moving clock. Windows mostly forward to their core, which
 * reaches the platform through optional hooks, and they keep the ids of their timers so that
 * closing a window cancels them. Termination signals go through pipes to the loop and to a
 * watchdog thread.
 */
#include "platform/ui/app_impl.h"
#include <QClipboard>
#include <QFontDatabase>
#include <QMetaObject>
#include <QMimeData>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <iostream>
#include <mutex>
#include <thread>

namespace ui {

namespace {

// A signal handler may do next to nothing: it writes a byte into each of these pipes. The event
// loop, watching the first, quits; the watchdog thread, reading the second, ends the process
// when the event loop has not ended in time.
int signal_pipe[2] = {-1, -1};
int watchdog_pipe[2] = {-1, -1};

extern "C" void note_signal(int) {
    // The handler can interrupt code that has just failed and not yet read errno, so the writes
    // must not change it.
    const int saved = errno;
    const char byte = 1;
    // A full pipe loses this byte, which does no harm: the bytes already in it wake the reader
    // just the same.
    [[maybe_unused]] auto quit = ::write(signal_pipe[1], &byte, 1);
    [[maybe_unused]] auto watch = ::write(watchdog_pipe[1], &byte, 1);
    errno = saved;
}

// Whether run() has returned, so that the watchdog stands down: from then on the program ends
// by itself.
struct Ended {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
};

Ended& event_loop() {
    static auto* ended = new Ended; // the watchdog may read it while the process ends
    return *ended;
}

// Body of the watchdog thread. It sleeps in read() until the first signal, then gives run() the
// grace period to return. With a grace of 3 s, a loop that ends after 1 s wakes it early and it
// leaves; at 3 s it ends the process itself.
void watch_for_a_stuck_loop(std::function<int()> last, std::chrono::milliseconds grace) {
    char byte = 0;
    while (::read(watchdog_pipe[0], &byte, 1) < 0 && errno == EINTR) {}
    auto& loop = event_loop();
    std::unique_lock lock(loop.mutex);
    // The condition is tested before waiting too, so a loop that ended before the signal makes
    // this return at once.
    if (loop.changed.wait_for(lock, grace, [&] { return loop.ended; })) return;
    // Still holding the lock: run() returning now waits, and the process ends here.
    std::fputs("The event loop did not end after a termination signal: ending the process\n", stderr);
    // Runs on the watchdog thread while the main thread may be stuck at any point, so it must not
    // wait for that thread or for a lock it may hold. Its result becomes the exit status.
    const int status = last ? last() : 0;
    std::fflush(stderr);
    // Skips exit handlers and static destructors, which could hang on the stuck main thread; hence
    // the explicit flush before it.
    std::_Exit(status);
}

void identify(const AppIdentity& identity) {
    QGuiApplication::setApplicationName(QString::fromStdString(identity.identifier));
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(identity.name));
    QGuiApplication::setDesktopFileName(QString::fromStdString(identity.identifier));
}

} // namespace

App::App(int& argc, char** argv, AppIdentity identity) : m_impl(std::make_unique<Impl>()) {
    m_impl->app = this;
    m_impl->identity = std::move(identity);
    // Qt allows one application object per process, so one that exists already is used and stays
    // its creator's. Qt keeps the reference to argc, which must outlive the object.
    if (!QGuiApplication::instance()) m_impl->qt_app = std::make_unique<QGuiApplication>(argc, argv);
    identify(m_impl->identity);
    m_impl->waker = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (m_impl->waker < 0) {
        std::fprintf(stderr, "Could not create the main loop's timer: %s\n", std::strerror(errno));
        std::abort();
    }
    m_impl->waker_watch = std::make_unique<QSocketNotifier>(m_impl->waker, QSocketNotifier::Read);
    QObject::connect(m_impl->waker_watch.get(), &QSocketNotifier::activated,
                     [impl = m_impl.get()] { impl->fire_due(); });
    // Comes after the Qt application exists, since the fallback reads its palette. No window is
    // open yet, so the first value is merely stored.
    m_impl->appearance_watcher = watch_appearance(*m_impl);
    // When the desktop gives no answer, motion stays on.
    if (auto reduce = desktop_reduces_motion()) m_impl->reduce_motion = *reduce;
}

// For tests: no timer file is created, so arm() does nothing and no timer fires by itself. Time
// stands at fake_now until something changes it.
App::App(AppIdentity identity, Clock) : m_impl(std::make_unique<Impl>()) {
    m_impl->app = this;
    m_impl->identity = std::move(identity);
    m_impl->testing = true;
    if (!QGuiApplication::instance()) {
        // Qt picks its platform plugin while the application object is constructed, so this must
        // come first. A platform already chosen in the environment is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because Qt goes on referring to these after the constructor has returned.
        static int argc = 1;
        static char name[] = "wez-ui-test";
        static char* argv[] = {name, nullptr};
        m_impl->qt_app = std::make_unique<QGuiApplication>(argc, argv);
    }
    identify(m_impl->identity);
    m_impl->fake_now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
}

App::~App() {
    // Windows go first: their destructors cancel timers, which may set the timer file again, and
    // look into frames_due, so both must still exist.
    m_impl->windows.clear();
    m_impl->notifications.reset();
    m_impl->appearance_watcher.reset();
    // The notifier must stop watching the descriptor before it is closed.
    m_impl->waker_watch.reset();
    if (m_impl->waker >= 0) ::close(m_impl->waker);
    m_impl->termination.reset();
}

App& App::for_testing() {
    // Created on first use, shared by all callers and never destroyed.
    static App* app = new App(AppIdentity{}, Clock{});
    return *app;
}

std::expected<void, std::string> App::register_font(std::span<const std::byte> ttf) {
    // fromRawData() copies nothing, so the font's bytes must stay in place for as long as Qt may
    // read them.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(ttf.data()), qsizetype(ttf.size()));
    if (QFontDatabase::addApplicationFontFromData(bytes) < 0)
        return std::unexpected("The font could not be registered");
    return {};
}

Window& App::open_window(WindowOptions options) {
    auto window =
        m_impl->testing ? make_test_window(*this, options.bounds.size) : make_window(*this, std::move(options));
    // The reference stays valid when the vector grows, since only the owning pointers move, not
    // the windows.
    Window& ref = *window;
    m_impl->windows.push_back(std::move(window));
    return ref;
}

int App::run() {
    const int status = QGuiApplication::exec();
    auto& loop = event_loop();
    // Setting the flag under the mutex keeps the notification from falling between the watchdog's
    // test of it and its wait.
    std::scoped_lock lock(loop.mutex);
    loop.ended = true;
    loop.changed.notify_all();
    return status;
}

void App::quit() { QGuiApplication::quit(); }

void App::quit_on_termination_signals(std::function<int()> last, std::chrono::milliseconds grace) {
    // The pipes and the watchdog are made once per process, so a later call keeps the first call's
    // `last` and `grace` and just replaces the notifier.
    if (signal_pipe[0] < 0) {
        // Both ends of the signal pipe are non-blocking, so that draining it stops when it is
        // empty. The watchdog's read end blocks, letting its thread sleep, while its write end
        // does not, so the handler can never hang.
        if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(watchdog_pipe, O_CLOEXEC) != 0 ||
            ::fcntl(watchdog_pipe[1], F_SETFL, O_NONBLOCK) != 0) {
            std::fprintf(stderr, "Could not watch for termination signals: %s\n", std::strerror(errno));
            return;
        }
        std::thread(watch_for_a_stuck_loop, std::move(last), grace).detach();
    }
    m_impl->termination = std::make_unique<QSocketNotifier>(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_impl->termination.get(), &QSocketNotifier::activated, [] {
        char drained[64];
        // Bytes left behind would make the notifier fire again. With 70 waiting, the reads return
        // 64, then 6, then fail and end the loop.
        while (::read(signal_pipe[0], drained, sizeof drained) > 0) {}
        QGuiApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed last, when the pipes and their readers are in place for the first signal.
    for (int signal : {SIGTERM, SIGINT}) ::sigaction(signal, &action, nullptr);
}

// Can be called from any thread; the task runs on the application's thread. Being queued, it waits
// for a later turn of the loop even when posted from that same thread.
void App::post(std::function<void()> task) const {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

// A single-shot timer is a repeating one whose callback gives no next wait.
TimerId App::timer(std::chrono::milliseconds delay, std::function<void()> callback) {
    return m_impl->add_timer(delay, [callback = std::move(callback)]() -> Impl::Again {
        callback();
        return std::nullopt;
    });
}

TimerId App::loop(std::chrono::milliseconds first, std::function<std::optional<std::chrono::milliseconds>()> callback) {
    return m_impl->add_timer(first, std::move(callback));
}

// Ids start at 1, which leaves 0 to mean that no timer is running. Timers with equal deadlines run
// in the order they were added, as the multimap keeps it.
TimerId App::Impl::add_timer(std::chrono::milliseconds delay, std::function<Again()> callback) {
    TimerId id = next_timer++;
    timers.emplace(app->now() + delay, Timer{id, std::move(callback)});
    arm();
    return id;
}

// A running timer is out of the map, so erasing cannot reach it: the flag keeps fire_due() from
// putting it back. An unknown or finished id changes nothing.
void App::cancel_timer(TimerId id) {
    if (id == m_impl->running) m_impl->running_cancelled = true;
    std::erase_if(m_impl->timers, [id](const auto& entry) { return entry.second.id == id; });
    m_impl->arm();
}

std::chrono::steady_clock::time_point App::now() const {
    return m_impl->testing ? m_impl->fake_now : std::chrono::steady_clock::now();
}

Appearance App::appearance() const { return m_impl->appearance; }
bool App::reduce_motion() const { return m_impl->reduce_motion; }

void App::set_reduce_motion(bool on) {
    if (m_impl->reduce_motion == on) return;
    m_impl->reduce_motion = on;
    // Animations take their durations from this setting when the tree is built, so each window
    // needs a new tree.
    for (auto& w : m_impl->windows) w->notify();
}

void App::Impl::arm() {
    if (testing || waker < 0) return;
    std::optional<std::chrono::steady_clock::time_point> wanted;
    if (!timers.empty()) wanted = timers.begin()->first;
    if (wanted == armed) return;
    armed = wanted;
    // steady_clock is CLOCK_MONOTONIC; all zeros disarms, so a deadline at 0 is moved by 1 ns.
    itimerspec at{};
    if (wanted) {
        // The file takes seconds and nanoseconds apart: a deadline 2.5 s into the clock becomes 2
        // and 500000000. The time is absolute, so one already past expires at once.
        const auto ns = std::max<std::int64_t>(1, std::chrono::nanoseconds(wanted->time_since_epoch()).count());
        at.it_value = {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    }
    ::timerfd_settime(waker, TFD_TIMER_ABSTIME, &at, nullptr);
}

namespace {
constexpr std::chrono::milliseconds late_limit{50}; // a timer this late means the loop stalled
} // namespace

void App::Impl::fire_due() {
    // A nested event loop below (or a callback's) sees the timer file still readable.
    if (firing) return;
    firing = true;
    // After a stall (a busy machine, a slow window server) input that arrived meanwhile is
    // handled before the timers that came due: a timer must not act on a state the user has
    // already changed, as a pending single click that a second click was to cancel.
    if (!testing && !timers.empty() && app->now() - timers.begin()->first > late_limit)
        QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers);
    // Read after the waiting input was handled, as that takes time and may add or cancel timers.
    auto now = app->now();
    // A timer added or armed again by a callback waits for the next turn, even when already due.
    due.clear();
    // Ids are collected instead of iterators because a callback may cancel timers that are still
    // to run in this turn.
    for (auto it = timers.begin(); it != timers.end() && it->first <= now; ++it) due.push_back(it->second.id);
    in_turn = true;
    for (TimerId id : due) {
        auto found = std::find_if(timers.begin(), timers.end(), [id](const auto& e) { return e.second.id == id; });
        // An earlier callback of this turn cancelled it.
        if (found == timers.end()) continue;
        // The node leaves the map while its callback runs and goes back with its new deadline.
        auto node = timers.extract(found);
        running = id;
        running_cancelled = false;
        // The extracted node owns the callback, so the function outlives a call that cancels its
        // own timer.
        const Again again = node.mapped().callback();
        running = 0;
        if (!again || running_cancelled) continue;
        // The wait counts from the callback's end, not from the old deadline: due at 100 ms,
        // finished at 103 and asking for 16, it runs next at 119.
        node.key() = app->now() + *again;
        timers.insert(std::move(node));
    }
    in_turn = false;
    // Walked by index, with the size read each round, so that an entry added during a paint
    // neither breaks the loop nor is missed.
    for (std::size_t i = 0; i < frames_due.size(); ++i) frames_due[i]->surface.frame_now();
    frames_due.clear();
    firing = false;
    // Expired, the timer file stays readable until it is set again.
    armed.reset();
    arm();
}

void App::Impl::appearance_changed(Appearance value) {
    if (appearance == value) return;
    appearance = value;
    for (auto& w : windows) w->notify();
}

// Window

Window::Window(App& app, std::unique_ptr<WindowCore> core) : m_core(std::move(core)) {
    // The core hands *window to render functions, listeners and callbacks, so this must be set
    // before any of them runs.
    m_core->window = this;
    (void)app;
}

Window::~Window() {
    // Otherwise the end of the current timer turn would paint a core that no longer exists.
    std::erase(m_core->app.impl().frames_due, m_core.get());
    for (auto& layer : m_core->layers) layer->window = nullptr;
    m_core->platform.reset();
    // Timer callbacks hold a bare pointer to the core, so none may outlive it. The application's
    // cancel_timer() is called, not the window's, which would erase from the set being walked.
    for (TimerId id : m_core->timers) m_core->app.cancel_timer(id);
}

void Window::set_root_view(std::shared_ptr<void> root, std::function<Element(Window&)> render) {
    m_core->root = std::move(root);
    m_core->render = std::move(render);
    m_core->mark_dirty();
}

void Window::notify() { m_core->mark_dirty(); }
void Window::repaint(Bounds area) { m_core->repaint(area); }

// The list is emptied before its callbacks run, so one that registers itself again waits for the
// following frame.
void Window::on_next_frame(std::function<void(Window&)> callback) {
    m_core->next_frame.push_back(std::move(callback));
    m_core->request_frame();
}

TimerId Window::timer(std::chrono::milliseconds delay, std::function<void(Window&)> callback) {
    auto* core = m_core.get();
    // The callback needs its own id, known once the application has returned it; the shared slot
    // is filled then, before the event loop can run the timer.
    auto id = std::make_shared<TimerId>(0);
    *id = core->app.timer(delay, [core, id, callback = std::move(callback)] {
        // Done before the callback, so that nothing here touches the core after it.
        core->timers.erase(*id);
        callback(*core->window);
    });
    core->timers.insert(*id);
    return *id;
}

TimerId Window::loop(std::chrono::milliseconds first,
                     std::function<std::optional<std::chrono::milliseconds>(Window&)> callback) {
    auto* core = m_core.get();
    auto id = std::make_shared<TimerId>(0);
    *id = core->app.loop(first, [core, id, callback = std::move(callback)] {
        auto again = callback(*core->window);
        if (!again) core->timers.erase(*id);
        return again;
    });
    // The id stays in the set between rounds, so a window closed in the meantime cancels the loop.
    core->timers.insert(*id);
    return *id;
}

void Window::cancel_timer(TimerId id) {
    m_core->timers.erase(id);
    m_core->app.cancel_timer(id);
}

FocusHandle Window::focus_handle() { return FocusHandle("handle:" + std::to_string(m_core->next_focus_handle++)); }
void Window::focus(const FocusHandle& handle, bool from_keyboard) { m_core->focus(handle.key(), from_keyboard); }
const std::string& Window::focused_key() const { return m_core->focused; }
void Window::focus_next() { m_core->move_focus(1); }
void Window::focus_prev() { m_core->move_focus(-1); }
void Window::scroll_to_top(std::string_view id) { m_core->scroll_to_top(id); }
void Window::reveal(std::string_view id) { m_core->reveal_soon(id); }
// An empty focused key means nothing has the focus; without the first test an empty handle would
// then count as focused.
bool FocusHandle::is_focused(const Window& window) const { return !m_key.empty() && window.focused_key() == m_key; }

// Listeners test this flag's effect in turn: once it is set, the rest of the dispatch is skipped.
// Each new dispatch clears it, and a release clears it again before its clicks, so stopping a
// mouse-up leaves the click alive.
void Window::stop_propagation() { m_core->stopped = true; }

Bounds Window::bounds() const {
    return m_core->surface.bounds ? m_core->surface.bounds() : Bounds{{0, 0}, m_core->size};
}
void Window::set_bounds(Bounds b) {
    if (m_core->surface.set_bounds) m_core->surface.set_bounds(b);
    // A new size needs a new layout; a mere move does not.
    if (m_core->size != b.size) {
        m_core->size = b.size;
        m_core->mark_dirty();
    }
}
void Window::set_title(const std::string& title) {
    if (m_core->surface.set_title) m_core->surface.set_title(title);
}
void Window::show() {
    if (m_core->surface.set_visible) m_core->surface.set_visible(true);
}
void Window::hide() {
    if (m_core->surface.set_visible) m_core->surface.set_visible(false);
}
// A surface without the hook counts as visible, has scale 1 and native id 0.
bool Window::visible() const { return m_core->surface.visible ? m_core->surface.visible() : true; }
float Window::scale() const { return m_core->surface.scale ? m_core->surface.scale() : 1.f; }
std::uintptr_t Window::native_id() const { return m_core->surface.native_id ? m_core->surface.native_id() : 0; }

std::optional<std::string> Window::read_clipboard() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // No text, as with a copied image, gives none, which callers can tell from an empty text.
    if (!data || !data->hasText()) return std::nullopt;
    return QGuiApplication::clipboard()->text().toStdString();
}

void Window::write_clipboard(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

Appearance Window::appearance() const { return m_core->app.appearance(); }
bool Window::reduce_motion() const { return m_core->app.reduce_motion(); }
App& Window::app() const { return m_core->app; }
// Counts finished frames, while build_count() counts rendered trees: a hover look alone raises the
// first and not the second.
std::uint64_t Window::paint_count() const { return m_core->paints; }
std::uint64_t Window::build_count() const { return m_core->builds; }

} // namespace ui
