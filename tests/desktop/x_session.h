// A private X session for end-to-end tests of the app: its own Xvfb of a known size, a window
// manager, the app started with a clean home, and the reads the tests make of its window.
#pragma once
#include <sys/types.h>
#include <X11/Xlib.h>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace x_session {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};
std::string text(const Rect&); // "x,y WxH", for messages

// What a client run by the session ended with, and what it printed on both outputs.
struct Answer {
    int status = -1;
    std::string output;
};

class Session {
public:
    // Starts Xvfb and the window manager, by default openbox; none when the command is empty.
    Session(int width, int height, const std::vector<std::string>& window_manager = {"openbox", "--sm-disable"});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& display_name() const { return m_display_name; }
    Display* display() const { return m_display; }
    const std::filesystem::path& home() const { return m_home; }
    // Writes the file at that place below the home, with the folders it needs.
    void write_home_file(const std::filesystem::path& relative, const std::string& text) const;

    pid_t spawn(const std::vector<std::string>& command); // with this session's DISPLAY and home
    // Starts it and waits until it announces itself on the root window; false if it never did.
    bool start_window_manager(const std::vector<std::string>& command);
    void add_environment(std::string entry);      // "NAME=value" for what is spawned later
    std::vector<std::string> environment() const; // what spawn hands its children
    // A D-Bus session bus for what is spawned later, started once; its address, empty when it
    // did not start.
    std::string start_session_bus();
    // A settings portal on the session bus by which the desktop turns animations off, as a user
    // may: an app started later holds its mascot still, so that pictures of it repeat. Any other
    // setting is unknown to it, as on a desktop without a portal.
    bool turn_animations_off();
    bool start_app(const std::vector<std::string>& arguments = {});  // waits for its window
    bool launch_app(const std::vector<std::string>& arguments = {}); // does not wait
    void stop_app();
    pid_t app() const { return m_app; }
    std::string app_log() const; // what the app wrote on its standard output and error
    Window app_window() const { return m_window; }

    Rect geometry(Window) const;     // in root coordinates
    Rect input_extent(Window) const; // the bounding box of the window's input shape, window coordinates
    std::vector<Rect> input_rectangles(Window) const;
    std::vector<Rect> bounding_rectangles(Window) const; // the window's own rectangle when unshaped
    int visible_windows_of_app() const;                  // mapped top-level and popup windows of the app
    // Every window at any depth below the root, each parent before its children.
    std::vector<Window> windows() const;
    Window parent(Window) const;     // 0 for the root and for a window gone
    bool viewable(Window) const;     // mapped, and so are all its ancestors
    bool of_app_class(Window) const; // its WM_CLASS class is the app's, "wez-pet"
    // A viewable window with that name, at any depth below the root, wider than `min_width`; 0 for none.
    Window named_window(const std::string& name, int min_width = 0) const;
    // Runs tests/desktop/screen_reader.py's steps with the session's buses (AT-SPI's among them).
    Answer screen_reader(const std::vector<std::string>& steps) const;
    // Where the screen reader finds the middle of the object with that name, in root
    // coordinates, in the app or in the application with that name; the reader's output when
    // it finds none.
    std::expected<std::pair<int, int>, std::string> centre_of(const std::string& name,
                                                              const std::string& application = {}) const;
    unsigned long pixel(Window, int x, int y) const; // 0xRRGGBB as drawn in the window

    // The desktop beneath every window: a pattern of two colours in 7 x 5 tiles, as the root
    // window's background and as the picture compositing managers show behind windows.
    void paint_desktop();
    // The X resources apps started later read (the root window's RESOURCE_MANAGER), such as
    // "Xft.dpi:\t192\n", which Qt scales its windows by.
    void set_resources(const std::string& text);
    // The double-click interval of the mouse settings of a KDE desktop, which Qt apps started
    // later read from kdeglobals.
    void set_double_click_time(std::chrono::milliseconds);
    static unsigned long desktop_at(int x, int y);     // 0xRRGGBB of the pattern
    std::vector<unsigned long> screen() const;         // what the screen shows, 0xRRGGBB row by row
    void save_screen(const std::string& name) const;   // as build/shots/NAME
    bool save_app_shot(const std::string& name) const; // the app's window as build/shots/NAME
    // Waits until the window (the root: the screen) has shown one picture for `quiet`; false if
    // it never did within twenty seconds.
    bool holds_still(Window, std::chrono::milliseconds quiet) const;
    // Starts a compositing manager (xcompmgr without shadows unless told otherwise) and waits
    // until it owns the compositing manager's selection; stops it.
    bool start_compositor(const std::vector<std::string>& command = {"xcompmgr"});
    void stop_compositor();
    bool composited() const; // some client owns _NET_WM_CM_S0
    // How long the app's UI thread takes to answer a _NET_WM_PING sent to its window (Qt answers
    // it from the event loop); none within `limit`.
    std::optional<std::chrono::milliseconds> ping_app(std::chrono::milliseconds limit) const;
    struct Ending {
        std::chrono::milliseconds took;
        int status; // as waitpid gives it
    };
    // Sends the signal and waits for the app to end; none within `limit`, after which it is killed.
    std::optional<Ending> signal_app(int signal, std::chrono::milliseconds limit);
    // Waits for the app to end by itself; none within `limit`, after which it is killed.
    std::optional<Ending> wait_for_app_end(std::chrono::milliseconds limit);

    void xdotool(const std::string& arguments) const;
    void settle(std::chrono::milliseconds) const;
    // Waits up to fifteen seconds for the condition, letting the X events through: the app
    // answers on its own timers, late on a loaded machine.
    template <class Condition> bool eventually(Condition condition) const {
        for (int i = 0; i < 300; ++i) {
            if (condition()) return true;
            settle(std::chrono::milliseconds(50));
        }
        return condition();
    }

private:
    std::string m_display_name;
    Display* m_display = nullptr;
    std::filesystem::path m_home;
    std::vector<pid_t> m_children;
    std::string m_bus;
    std::vector<std::string> m_environment;
    pid_t m_app = 0;
    pid_t m_compositor = 0;
    Pixmap m_desktop = 0;
    Window m_window = 0;
};

} // namespace x_session
