// A private X session for end-to-end tests of the app: its own Xvfb of a known size, a window
// manager, the app started with a clean home, and the reads the tests make of its window.
#pragma once
#include <sys/types.h>
#include <X11/Xlib.h>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace x_session {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

class Session {
public:
    Session(int width, int height); // starts Xvfb and openbox
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& display_name() const { return m_display_name; }
    Display* display() const { return m_display; }
    const std::filesystem::path& home() const { return m_home; }

    pid_t spawn(const std::vector<std::string>& command); // with this session's DISPLAY and home
    void add_environment(std::string entry);               // "NAME=value" for what is spawned later
    std::vector<std::string> environment() const;          // what spawn hands its children
    bool start_app(const std::vector<std::string>& arguments = {}); // waits for its window
    void stop_app();
    pid_t app() const { return m_app; }
    std::string app_log() const; // what the app wrote on its standard output and error
    Window app_window() const { return m_window; }

    Rect geometry(Window) const;        // in root coordinates
    Rect input_extent(Window) const;    // the bounding box of the window's input shape, window coordinates
    std::vector<Rect> input_rectangles(Window) const;
    int visible_windows_of_app() const; // mapped top-level and popup windows of the app
    unsigned long pixel(Window, int x, int y) const; // 0xRRGGBB as drawn in the window

    void xdotool(const std::string& arguments) const;
    void settle(std::chrono::milliseconds) const;

private:
    std::string m_display_name;
    Display* m_display = nullptr;
    std::filesystem::path m_home;
    std::vector<pid_t> m_children;
    std::vector<std::string> m_environment;
    pid_t m_app = 0;
    Window m_window = 0;
};

} // namespace x_session
