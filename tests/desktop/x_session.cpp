/*
 * Builds a private X desktop for a test: an Xvfb server with a home folder of its own, and on
 * request a window manager, a session bus, a compositor and the app, whose windows, shapes and
 * pixels are read back over one Xlib connection. Programs started through spawn get an environment
 * made from the session's state at that moment, so a bus, added variables or settings have to be
 * in place before the program that should see them. m_children holds the processes the destructor
 * still has to end; the calls that end the app or the compositor themselves take theirs out of it.
 * The start of a window manager, bus, compositor or app is awaited by polling up to a limit, and
 * failure comes back as false, zero or an empty value.
 */
#include "tests/desktop/x_session.h"
#include "tests/programs.h"
#include "tests/temporary_folders.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace x_session {
namespace {

// The tests only look at other programs' windows, which may go at any moment between finding
// one and reading it (a notification bubble closing, a menu fading out): Xlib's own handler
// would end the test process for such a request. A window gone is as if it had not been found;
// any other error is told on stderr and the test goes on to fail on what it then sees.
int tolerate_vanished_windows(Display* display, XErrorEvent* error) {
    // Returning lets Xlib carry on, and the failed call hands its caller a zero status or a null
    // image. BadMatch belongs here because XGetImage gives it for a window that is no longer
    // viewable.
    if (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch) return 0;
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error in a test's request %d: %s\n", int(error->request_code), text);
    return 0;
}

// may_start compares this path as text with the start of a command, so commands for the build's
// own programs have to be put together from this function's result, as launch_app does.
std::filesystem::path binary_dir() {
    const char* build = std::getenv("WEZ_BINARY_DIR");
    return build ? std::filesystem::path(build) : std::filesystem::current_path();
}

std::filesystem::path source_dir() {
    const char* source = std::getenv("WEZ_SOURCE_DIR");
    return source ? std::filesystem::path(source) : std::filesystem::current_path();
}

// A missing file reads as empty text, the same as one whose program has printed nothing yet, so a
// log can be polled without first checking that it is there.
std::string text_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The app and the build's own programs, or a program of the table of those the set-up installs.
bool may_start(const std::string& program) {
    // The added slash keeps sibling folders out: with /b/build, /b/build/app passes and
    // /b/build2/app does not.
    if (program.starts_with(binary_dir().string() + "/")) return true;
    if (programs::find(program)) return true;
    std::fprintf(stderr, "x_session: %s is not in tests/programs.h, the programs the tests may start\n",
                 program.c_str());
    return false;
}

} // namespace

// When the pipe, the server or its answer fails, the constructor returns early without an
// exception. The destructor and settle therefore test m_display before they use it.
Session::Session(int width, int height, const std::vector<std::string>& window_manager) {
    // A home of its own for each session of the process: a test may run several desktops at once.
    static int started = 0;
    // The first session has the plain name and later ones a number: process 4321 makes
    // wez-e2e-4321, then wez-e2e-4321-1. The counter is a plain int, so sessions are to be made by
    // one thread at a time.
    const int session_number = started++;
    m_home =
        std::filesystem::temp_directory_path() /
        ("wez-e2e-" + std::to_string(getpid()) + (session_number == 0 ? "" : "-" + std::to_string(session_number)));
    // Process ids come round again, so a folder of this name may be left from an earlier run; its
    // files must not reach this session.
    std::filesystem::remove_all(m_home);
    std::filesystem::create_directories(m_home);
    temporary_folders::remember(m_home);

    // Xvfb chooses a free display number itself and writes it to the descriptor named after
    // -displayfd once it takes connections. The pipe is made without close-on-exec, so the server
    // inherits the write end under the same number. Tests running side by side cannot clash over a
    // display this way.
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(pipe_ends[1]);
    pid_t server = 0;
    std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not change until the server has been
    // spawned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const int failed = posix_spawnp(&server, "Xvfb", &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (failed != 0) return;
    m_children.push_back(server);
    // The parent's copy of the write end has to be closed before reading: while it is open, a
    // server that dies without an answer would leave read waiting for ever instead of returning 0.
    close(pipe_ends[1]);
    char number[16] = {};
    const auto got = read(pipe_ends[0], number, sizeof number - 1);
    close(pipe_ends[0]);
    if (got <= 0) return;
    // The server ends the number with a newline, which is cut off here: 99 and a newline become
    // :99. The zeroed array is filled to one short of its size, so the text stays terminated.
    m_display_name = ":" + std::string(number, std::strcspn(number, "\n"));
    // Xlib keeps one error handler for the whole process, so this one also serves other sessions
    // and the extra connection that ping_app opens.
    XSetErrorHandler(tolerate_vanished_windows);
    m_display = XOpenDisplay(m_display_name.c_str());
    if (!window_manager.empty()) start_window_manager(window_manager);
}

bool Session::start_window_manager(const std::vector<std::string>& command) {
    if (!spawn(command)) return false;
    // The window manager announces itself on the root window.
    const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
    // Up to 200 rounds of 50 ms, about ten seconds. A property that is not set yet comes back with
    // no items, so a count above zero is the sign that the window manager has taken over.
    for (int i = 0; i < 200; ++i) {
        Atom type;
        int format;
        unsigned long items = 0, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(m_display, DefaultRootWindow(m_display), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &items, &after, &data);
        if (data) XFree(data);
        if (items > 0) return true;
        settle(std::chrono::milliseconds(50));
    }
    return false;
}

// The app and the compositor go first, while the display is still open, because stopping them uses
// it through settle and composited. The others are ended in the reverse order of their start,
// which leaves the X server, the first child, for last.
Session::~Session() {
    stop_app();
    stop_compositor();
    if (m_display) XCloseDisplay(m_display);
    // Some window managers (fluxbox) may hang in their handler of SIGTERM: they get two seconds.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        kill(*it, SIGTERM);
        bool running = waitpid(*it, nullptr, WNOHANG) == 0; // not when ended, nor when reaped before
        for (int i = 0; i < 40 && running; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            running = waitpid(*it, nullptr, WNOHANG) == 0;
        }
        if (running) {
            kill(*it, SIGKILL);
            waitpid(*it, nullptr, 0);
        }
    }
    // A service the session bus started may still be writing its files as it ends.
    std::error_code error;
    // With an error_code, remove_all reports failure as the largest uintmax_t instead of throwing,
    // which would end the process in a destructor. It is tried for about a second, 20 rounds of 50
    // ms, and then the folder is left.
    for (int i = 0; i < 20 && std::filesystem::remove_all(m_home, error) == std::uintmax_t(-1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void Session::add_environment(std::string entry) { m_environment.push_back(std::move(entry)); }

// The list starts from nothing, and of the test process's own variables only PATH is passed on, so
// the settings of the desktop the tests are run from do not reach the programs. QT_QPA_PLATFORM
// holds Qt to X11 even where that desktop is a Wayland one.
std::vector<std::string> Session::environment() const {
    std::vector<std::string> env{"DISPLAY=" + m_display_name,
                                 "HOME=" + m_home.string(),
                                 "XDG_CONFIG_HOME=" + (m_home / "config").string(),
                                 "XDG_CACHE_HOME=" + (m_home / "cache").string(),
                                 "XDG_RUNTIME_DIR=" + m_home.string(),
                                 "QT_QPA_PLATFORM=xcb"};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    // Without a bus of the session's own, none: D-Bus would start one for the display, whose
    // services would outlive the session and write into its removed home.
    if (m_bus.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (m_home / "no-session-bus").string());
    // These entries are appended, not merged: a name already set above would stand in the list
    // twice. The bus address avoids this, as its default is left out once m_bus is set.
    env.insert(env.end(), m_environment.begin(), m_environment.end());
    return env;
}

// The command needs at least one element. A program that may not be started and one that fails to
// start both give 0, which callers have to test for: kill with 0 would signal the test's own
// process group.
pid_t Session::spawn(const std::vector<std::string>& command) {
    if (!may_start(command[0])) return 0;
    std::vector<std::string> env = environment();
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = command;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log is named after the program's file: /usr/bin/python3 writes python3.log, which
    // turn_animations_off reads, and the app writes wez-pet.log, which app_log reads. Output and
    // errors are both opened for appending, so the two streams, and a later start of the same
    // program, add to the file without overwriting each other.
    const std::string log = (m_home / (std::filesystem::path(command[0]).filename().string() + ".log")).string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself and does not promise to set errno, so it is
    // this value that strerror gets.
    if (failed) {
        const auto* program = programs::find(command[0]);
        std::fprintf(stderr, "x_session: cannot start %s (%s)%s%s\n", command[0].c_str(), std::strerror(failed),
                     program ? ": scripts/setup installs it with " : "",
                     program ? std::string(program->package).c_str() : "");
        return 0;
    }
    m_children.push_back(pid);
    return pid;
}

std::string Session::start_session_bus() {
    // A bus that already runs is used again, so callers may ask for it without knowing whether
    // another call has started it.
    if (!m_bus.empty()) return m_bus;
    const auto socket = m_home / "session-bus";
    const std::string address = "unix:path=" + socket.string();
    // With --nofork the daemon stays the very child that spawn recorded; one that went into the
    // background would escape the destructor.
    if (!spawn({"dbus-daemon", "--session", "--nofork", "--address=" + address})) return {};
    // The socket's file shows that the bus has begun to serve; it gets about five seconds, 200
    // rounds of 25 ms. m_bus is set only after that, so a failed start leaves environment() with
    // the address where no bus is.
    for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i) settle(std::chrono::milliseconds(25));
    if (!std::filesystem::exists(socket)) return {};
    m_bus = address;
    add_environment("DBUS_SESSION_BUS_ADDRESS=" + m_bus);
    return m_bus;
}

bool Session::turn_animations_off() {
    // The bus comes before the script, which learns its address from the environment that spawn
    // builds.
    if (start_session_bus().empty()) return false;
    // Debian's own Python, which the D-Bus bindings are installed for. It says when it serves.
    if (!spawn({"/usr/bin/python3", (source_dir() / "tests/desktop/settings_portal.py").string()})) return false;
    for (int i = 0; i < 200; ++i) {
        if (text_of(m_home / "python3.log").find("ready") != std::string::npos) return true;
        settle(std::chrono::milliseconds(25));
    }
    return false;
}

// Starts the process and does not wait for a window: m_window is not set here, so calls that work
// on the app's window need start_app instead.
bool Session::launch_app(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{(binary_dir() / "WEZ Pet.app/Contents/MacOS/wez-pet").string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    m_app = spawn(command);
    return m_app != 0;
}

bool Session::start_app(const std::vector<std::string>& arguments) {
    if (!launch_app(arguments)) return false;
    const Atom pid_atom = XInternAtom(m_display, "_NET_WM_PID", False);
    for (int attempt = 0; attempt < 800; ++attempt) { // 40 s: a loaded machine starts slowly
        settle(std::chrono::milliseconds(50));
        // Openbox reparents nothing of ours (the mascot is undecorated); others put it in a frame.
        for (Window w : windows()) {
            Atom type;
            int format;
            unsigned long items = 0, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(m_display, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data);
            // Xlib hands out 32-bit property items as longs, which take eight bytes on 64-bit
            // Linux, so the item has to be read as a long. A window without the property counts as
            // process 0, which m_app cannot be at this point.
            long pid = items ? *reinterpret_cast<long*>(data) : 0;
            if (data) XFree(data);
            char* name = nullptr;
            XFetchName(m_display, w, &name);
            // Both have to match: the process id alone would also take another window of the app,
            // and the title alone a window of another copy of it.
            const bool ours = pid == m_app && name && std::string(name) == "WEZ Pet";
            if (name) XFree(name);
            if (ours && viewable(w)) {
                m_window = w;
                // A window can be viewable before its program has painted it or the window manager
                // has finished placing it.
                settle(std::chrono::milliseconds(300));
                return true;
            }
        }
    }
    // After a time-out the process may still run and m_app still names it, so its log can be read
    // and stop_app or the destructor ends it.
    return false;
}

std::string Session::app_log() const { return text_of(m_home / "wez-pet.log"); }

void Session::stop_app() {
    if (!m_app) return;
    kill(m_app, SIGTERM);
    // waitpid gives 0 only while the app runs, so the loop also ends for an app that a test has
    // killed itself, and collects it. The limit is about three seconds, 100 rounds of 30 ms.
    for (int i = 0; i < 100 && waitpid(m_app, nullptr, WNOHANG) == 0; ++i) settle(std::chrono::milliseconds(30));
    kill(m_app, SIGKILL);
    waitpid(m_app, nullptr, WNOHANG);
    // The destructor signals whatever m_children lists, and the number of an ended process can
    // pass to another one.
    std::erase(m_children, m_app);
    m_app = 0;
    m_window = 0;
}

// For example, a rectangle at 10, 20 that is 30 wide and 40 high becomes "10,20 30x40".
std::string text(const Rect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// Makes the folders on the way and replaces a file that is already there. The unnamed stream
// closes at the end of its statement, so a program started next reads the whole text.
void Session::write_home_file(const std::filesystem::path& relative, const std::string& text) const {
    const auto file = m_home / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

Rect Session::geometry(Window w) const {
    XWindowAttributes a{};
    XGetWindowAttributes(m_display, w, &a);
    int x = 0, y = 0;
    Window child;
    // The attributes give a position relative to the parent, which is a frame under many window
    // managers, so the window's own corner is translated to the root: at 4, 24 inside a frame at
    // 100, 100 it is at 104, 124. For a window that has gone, everything stays zero.
    XTranslateCoordinates(m_display, w, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

namespace {
std::vector<Rect> shape_rectangles(Display* d, Window w, int kind) {
    int count = 0, ordering = 0;
    // The rectangles are relative to the window's own corner. A window without a shape of its own
    // gives one rectangle that covers it, and an empty shape gives none.
    XRectangle* rects = XShapeGetRectangles(d, w, kind, &count, &ordering);
    std::vector<Rect> result;
    for (int i = 0; i < count; ++i) result.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    if (rects) XFree(rects);
    return result;
}
} // namespace

std::vector<Rect> Session::input_rectangles(Window w) const { return shape_rectangles(m_display, w, ShapeInput); }

std::vector<Rect> Session::bounding_rectangles(Window w) const { return shape_rectangles(m_display, w, ShapeBounding); }

// The smallest rectangle around all input rectangles, so gaps between them are lost: 10x10 at 0,0
// and 10x10 at 20,5 give 30x15 at 0,0. A window that takes no input gives an empty rectangle.
Rect Session::input_extent(Window w) const {
    const auto rects = input_rectangles(w);
    if (rects.empty()) return {};
    int left = rects[0].x, top = rects[0].y, right = left + rects[0].width, bottom = top + rects[0].height;
    for (const auto& r : rects) {
        left = std::min(left, r.x), top = std::min(top, r.y);
        right = std::max(right, r.x + r.width), bottom = std::max(bottom, r.y + r.height);
    }
    return {left, top, right - left, bottom - top};
}

int Session::visible_windows_of_app() const {
    const std::string command = "DISPLAY=" + m_display_name + " xdotool search --onlyvisible --pid " +
                                std::to_string(m_app) + " 2>/dev/null | wc -l";
    FILE* out = popen(command.c_str(), "r");
    int count = 0;
    if (out) {
        if (std::fscanf(out, "%d", &count) != 1) count = 0;
        pclose(out);
    }
    // Popup menus carry no _NET_WM_PID; count the override-redirect windows mapped on the root.
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &n);
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a{};
        // Override-redirect windows, such as menus and tooltips, bypass the window manager. They
        // count here whichever program owns them, so the total is of use for comparing before and
        // after a step, not as an exact number of the app's windows.
        if (XGetWindowAttributes(m_display, children[i], &a) && a.override_redirect && a.map_state == IsViewable &&
            a.width > 40 && a.height > 40)
            ++count;
    }
    if (children) XFree(children);
    return count;
}

std::vector<Window> Session::windows() const {
    std::vector<Window> found{DefaultRootWindow(m_display)};
    // The list is its own queue: children are appended while the index moves on, which finds the
    // whole tree with parents before their children. It has to go by index, since an insertion may
    // move the elements and would break iterators.
    for (std::size_t i = 0; i < found.size(); ++i) {
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, found[i], &root, &parent, &children, &count))
            found.insert(found.end(), children, children + count);
        if (children) XFree(children);
    }
    // The root was only the starting point and is not part of the result.
    found.erase(found.begin());
    return found;
}

Window Session::parent(Window window) const {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    const bool known = XQueryTree(m_display, window, &root, &parent, &children, &count);
    if (children) XFree(children);
    // The root and a window that has gone both give 0, so a climb from a window through its frames
    // ends by itself.
    return known && window != root ? parent : 0;
}

bool Session::viewable(Window window) const {
    XWindowAttributes a{};
    // IsViewable asks for more than being mapped: a mapped window inside an unmapped frame is not
    // viewable.
    return XGetWindowAttributes(m_display, window, &a) && a.map_state == IsViewable;
}

// Goes by WM_CLASS and not by the process id, so it can also recognise windows that carry no
// _NET_WM_PID, and it does not tell two copies of the app apart.
bool Session::of_app_class(Window window) const {
    XClassHint hint{};
    const bool ours =
        XGetClassHint(m_display, window, &hint) && hint.res_class && std::string(hint.res_class) == "wez-pet";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return ours;
}

Window Session::named_window(const std::string& name, int min_width) const {
    for (Window window : windows()) {
        char* title = nullptr;
        XFetchName(m_display, window, &title);
        const bool same = title && name == title;
        if (title) XFree(title);
        // The width has to be exceeded: with 40, a window 40 pixels wide is passed over and one of
        // 41 is taken. Of several that fit, the first in the order of windows() is returned.
        if (same && viewable(window) && geometry(window).width > min_width) return window;
    }
    return 0;
}

Answer Session::screen_reader(const std::vector<std::string>& steps) const {
    const char* source = std::getenv("WEZ_SOURCE_DIR");
    const auto script = std::filesystem::path(source ? source : ".") / "tests/desktop/screen_reader.py";
    std::string command = "env";
    // Here env adds the entries to the test process's own environment, while spawn passes on
    // nothing but the list. The quotes keep an entry with spaces, and each step below, together as
    // one argument.
    for (const auto& entry : environment()) command += " '" + entry + "'";
    // Debian's own Python, which the AT-SPI bindings are installed for.
    command += " /usr/bin/python3 '" + script.string() + "'";
    for (const auto& step : steps) command += " '" + step + "'";
    // The script's errors join its output, so that centre_of can hand them on as the reason for a
    // failure.
    command += " 2>&1";
    Answer answer;
    std::FILE* out = ::popen(command.c_str(), "r");
    if (!out) return answer;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) answer.output += buffer;
    const int status = ::pclose(out);
    answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return answer;
}

std::expected<std::pair<int, int>, std::string> Session::centre_of(const std::string& name,
                                                                   const std::string& application) const {
    std::vector<std::string> steps{"centre:" + name};
    // The application is named ahead of the search, since the script is given its steps in this
    // order.
    if (!application.empty()) steps.insert(steps.begin(), "in:" + application);
    const auto answer = screen_reader(steps);
    int x = 0, y = 0;
    // The last colon and space are looked for, since the name may contain some too: from "Close:
    // all: 120 48" the numbers read are 120 and 48. Anything but two numbers there is a failure,
    // and the whole output becomes the error.
    const auto colon = answer.output.rfind(": ");
    if (answer.status != 0 || colon == std::string::npos ||
        std::sscanf(answer.output.c_str() + colon + 2, "%d %d", &x, &y) != 2)
        return std::unexpected(answer.output);
    return std::pair{x, y};
}

unsigned long Session::pixel(Window w, int x, int y) const {
    XImage* image = XGetImage(m_display, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    // The mask drops the alpha byte of a 32-bit window: 0xFF2E8B57 becomes 0x2E8B57, which can be
    // compared with desktop_at. A failed read gives 0, the same as black.
    const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return value;
}

void Session::paint_desktop() {
    Display* d = m_display;
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    const int width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap, 0, nullptr,
                                 unsigned(width), unsigned(height), 32, 0);
    // XDestroyImage frees this buffer with free, so it has to come from malloc. The row length is
    // the one Xlib worked out, which may include padding.
    image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * std::size_t(height)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) XPutPixel(image, x, y, desktop_at(x, y));
    // The pixmap has to outlive this call, because the properties on the root name it only by its
    // id. A later call frees the earlier picture before it makes its own.
    if (m_desktop) XFreePixmap(d, m_desktop);
    m_desktop = XCreatePixmap(d, root, unsigned(width), unsigned(height), unsigned(DefaultDepth(d, screen)));
    GC gc = XCreateGC(d, m_desktop, 0, nullptr);
    XPutImage(d, m_desktop, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(d, gc);
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(d, root, m_desktop);
    // Where compositing managers look for the desktop's picture.
    for (const char* name : {"_XROOTPMAP_ID", "_XSETROOT_ID"})
        XChangeProperty(d, root, XInternAtom(d, name, False), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&m_desktop), 1);
    // A new background is not painted until the window is cleared. The sync then waits for the
    // server, so that a screen read next shows the pattern.
    XClearWindow(d, root);
    XSync(d, False);
}

// Cells 7 wide and 5 high in two alternating colours, so a test can work out what lies under a
// pixel. At 0,0 the sum is 0 and gives 0xD2B48C, at 7,0 it is 1 and gives 0x2E8B57, and at 7,5 it
// is 2 and gives 0xD2B48C again.
unsigned long Session::desktop_at(int x, int y) { return (x / 7 + y / 5) % 2 ? 0x2E8B57 : 0xD2B48C; }

// The picture of the root includes the windows on it. It runs row by row, so the pixel at x, y is
// at index y * width + x; a failed read gives an empty list.
std::vector<unsigned long> Session::screen() const {
    Display* d = m_display;
    const int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    std::vector<unsigned long> pixels;
    if (!image) return pixels;
    pixels.reserve(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

void Session::save_screen(const std::string& name) const {
    // Pictures go below the build folder and not into the session's home, which the destructor
    // removes.
    const auto folder = binary_dir() / "shots";
    std::filesystem::create_directories(folder);
    const std::string command =
        "import -display " + m_display_name + " -window root '" + (folder / name).string() + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "Could not save %s\n", name.c_str());
}

// The window's own pixels with their alpha, as the harness's pictures keep it: import would
// flatten what is transparent around the mascot and at the card's corners to black.
bool Session::save_app_shot(const std::string& name) const {
    const auto folder = binary_dir() / "shots";
    std::filesystem::create_directories(folder);
    const auto path = folder / name;
    XWindowAttributes attributes{};
    // Only a window of depth 32 has alpha to keep; another depth, or a window that cannot be read,
    // takes the way through import below.
    XImage* image = XGetWindowAttributes(m_display, m_window, &attributes) && attributes.depth == 32
                        ? XGetImage(m_display, m_window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                    AllPlanes, ZPixmap)
                        : nullptr;
    if (!image) {
        const std::string command =
            "import -display " + m_display_name + " -window " + std::to_string(m_window) + " '" + path.string() + "'";
        return std::system(command.c_str()) == 0;
    }
    std::string rgba;
    rgba.reserve(std::size_t(attributes.width) * std::size_t(attributes.height) * 4);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y); // premultiplied ARGB
            const unsigned alpha = (pixel >> 24) & 0xFF;
            // Red, green and blue come first and alpha last, the order of convert's rgba format.
            // Each colour is divided by its alpha again, with rounding: 64 at alpha 128 gives (64
            // * 255 + 64) / 128 = 128. Alpha 0 is handled apart, as it would divide by zero, and
            // the limit of 255 catches a colour above its alpha.
            for (const int shift : {16, 8, 0}) {
                const unsigned channel = (pixel >> shift) & 0xFF;
                rgba += char(alpha == 0 ? 0 : std::min(255u, (channel * 255 + alpha / 2) / alpha));
            }
            rgba += char(alpha);
        }
    XDestroyImage(image);
    // Raw pixels have no header, so convert is told their size and depth. The stream closes at the
    // end of its statement, before convert opens the file.
    const auto raw = folder / (name + ".rgba");
    std::ofstream(raw, std::ios::binary) << rgba;
    const std::string command = "convert -size " + std::to_string(attributes.width) + "x" +
                                std::to_string(attributes.height) + " -depth 8 'rgba:" + raw.string() + "' '" +
                                path.string() + "'";
    const bool saved = std::system(command.c_str()) == 0;
    std::filesystem::remove(raw);
    return saved;
}

bool Session::holds_still(Window window, std::chrono::milliseconds quiet) const {
    const auto picture = [&] {
        const Rect r = geometry(window);
        std::vector<unsigned long> pixels;
        XImage* image = XGetImage(m_display, window, 0, 0, unsigned(r.width), unsigned(r.height), AllPlanes, ZPixmap);
        if (!image) return pixels;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) pixels.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return pixels;
    };
    // The quiet time has to fit into twenty seconds altogether. With 500 ms asked for and a last
    // change seen at 300 ms, the answer is true from about 800 ms on; a window that keeps changing
    // gives false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto shown = picture();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - since < quiet) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        settle(std::chrono::milliseconds(100));
        auto now_shown = picture();
        // One changed pixel starts the quiet time again. What comes and goes between two pictures,
        // about 100 ms apart, is not noticed.
        if (now_shown != shown) shown = std::move(now_shown), since = std::chrono::steady_clock::now();
    }
    return true;
}

// Replaces the root window's whole resource text and does not merge with what was there. Xlib
// reads it when a program opens the display, so it has to be set before the app starts.
void Session::set_resources(const std::string& text) {
    XChangeProperty(m_display, DefaultRootWindow(m_display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    XSync(m_display, False);
}

// Qt takes the double-click time from its platform theme. The two variables make it choose the one
// for KDE, which reads kdeglobals from the folder in XDG_CONFIG_HOME, so both parts are needed and
// have to come before the app's start.
void Session::set_double_click_time(std::chrono::milliseconds time) {
    write_home_file("config/kdeglobals", "[KDE]\nDoubleClickInterval=" + std::to_string(time.count()) + "\n");
    add_environment("KDE_FULL_SESSION=true");
    add_environment("KDE_SESSION_VERSION=5");
}

bool Session::composited() const {
    // A compositing manager owns this selection, named for screen 0, while it works. The server
    // drops the ownership with the owner's connection, so the answer also holds after a crash.
    return XGetSelectionOwner(m_display, XInternAtom(m_display, "_NET_WM_CM_S0", False)) != None;
}

bool Session::start_compositor(const std::vector<std::string>& command) {
    m_compositor = spawn(command);
    // A failed spawn leaves m_compositor at 0 and skips the wait, which otherwise lasts up to
    // about ten seconds.
    for (int i = 0; i < 200 && m_compositor && !composited(); ++i) settle(std::chrono::milliseconds(50));
    return composited();
}

void Session::stop_compositor() {
    if (!m_compositor) return;
    kill(m_compositor, SIGTERM);
    waitpid(m_compositor, nullptr, 0);
    std::erase(m_children, m_compositor);
    m_compositor = 0;
    // The server may notice the closed connection slightly later than the process is collected, so
    // the selection is awaited too.
    for (int i = 0; i < 100 && composited(); ++i) settle(std::chrono::milliseconds(50));
}

std::optional<std::chrono::milliseconds> Session::ping_app(std::chrono::milliseconds limit) const {
    // A connection of its own, so that the reply is not lost among this session's events.
    Display* display = XOpenDisplay(m_display_name.c_str());
    if (!display) return std::nullopt;
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, StructureNotifyMask); // Qt sends the answer to the root with this mask
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // Counts on through all calls in the process. Answers go to the root window, where a late one
    // to a ping that had timed out could otherwise pass for the answer to the next.
    static long serial = 0;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(ping);
    event.xclient.data.l[1] = ++serial; // stands for the timestamp: tells the replies apart
    event.xclient.data.l[2] = long(m_window);
    const auto start = std::chrono::steady_clock::now();
    // With no event mask the server delivers the event to the client that created the window,
    // which is the app, whatever it has selected.
    XSendEvent(display, m_window, False, NoEventMask, &event);
    XFlush(display);
    std::optional<std::chrono::milliseconds> answered;
    while (!answered && std::chrono::steady_clock::now() - start < limit) {
        // XPending does not block, so the limit is kept even when no answer comes. The pause of 1
        // ms between looks bounds how exact the measured time is.
        while (XPending(display)) {
            XEvent got;
            XNextEvent(display, &got);
            if (got.type == ClientMessage && got.xclient.message_type == protocols &&
                got.xclient.data.l[0] == long(ping) && got.xclient.data.l[1] == serial)
                answered =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        }
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    XCloseDisplay(display);
    return answered;
}

std::optional<Session::Ending> Session::wait_for_app_end(std::chrono::milliseconds limit) {
    if (!m_app) return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    std::optional<Ending> ended;
    int status = 0;
    while (std::chrono::steady_clock::now() - start < limit) {
        // The status is kept as waitpid gives it, so the caller takes it apart with WIFEXITED and
        // its like.
        if (waitpid(m_app, &status, WNOHANG) == m_app) {
            ended =
                Ending{std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start),
                       status};
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An app that outlasts the limit is killed and collected, and the result stays empty. Either
    // way no app is left afterwards, and a later stop_app does nothing.
    if (!ended) {
        kill(m_app, SIGKILL);
        waitpid(m_app, nullptr, 0);
    }
    std::erase(m_children, m_app);
    m_app = 0;
    m_window = 0;
    return ended;
}

// The time in the result runs from just after the signal. An app that survives the signal is
// killed once the limit is over.
std::optional<Session::Ending> Session::signal_app(int signal, std::chrono::milliseconds limit) {
    if (!m_app) return std::nullopt;
    kill(m_app, signal);
    return wait_for_app_end(limit);
}

// The arguments pass through a shell, which splits them at spaces: "key Up Up Return" is a command
// and three keys. The call returns when xdotool has ended, which may be before the app has dealt
// with the input, so its effect has to be awaited.
void Session::xdotool(const std::string& arguments) const {
    const std::string command = "DISPLAY=" + m_display_name + " xdotool " + arguments;
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "xdotool failed: %s\n", arguments.c_str());
}

// The sync sends buffered requests and waits until the server has handled them, so the pause
// starts only after that. Without a display this is a plain sleep.
void Session::settle(std::chrono::milliseconds wait) const {
    if (m_display) XSync(m_display, False);
    std::this_thread::sleep_for(wait);
}

} // namespace x_session
