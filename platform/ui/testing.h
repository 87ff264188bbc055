// A harness for tests of views: builds a view from state in a window drawn only on request,
// finds elements, sends events through the real dispatch, steps a fake clock, and renders the
// frame to a PNG. Runs on Qt's offscreen platform; one harness at a time.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/ui/ui.h"

namespace ui::testing {

// The tree painted at some scale: device pixels as premultiplied ARGB words, row-major.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
    std::uint32_t at(int x, int y) const { return argb[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// What a test reads of one element after layout.
struct Found {
    std::string id, path, label, text;
    bool selected = false;
    Bounds frame;                   // window coordinates
    Style style;                    // with the hover, press and focus overrides of this frame
    TextStyle text_style;           // in effect at the element
    std::vector<std::string> lines; // a text element's lines as laid out
    Point centre() const { return {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2}; }
};

class Harness {
public:
    explicit Harness(Size window = {352, 486});
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    void view(std::function<Element(Window&)> render);
    template <class Root> Root& root(std::unique_ptr<Root> r) {
        Root& held = m_window->set_root(std::move(r));
        frame();
        return held;
    }
    Window& window() { return *m_window; }
    App& app() { return App::for_testing(); }

    void resize(Size);
    void frame(); // what the next frame does: callbacks, and a rebuild when dirty or animating

    // An id matches the element's id or the end of its path ("list/row-2").
    std::optional<Found> find(std::string_view id);
    std::optional<Found> find_text(std::string_view text);
    std::optional<Found> find_label(std::string_view label);
    std::vector<Found> all();

    // Events; each is followed by a frame.
    void mouse_down(Point, MouseButton = MouseButton::Left, int click_count = 1, Modifiers = {});
    void mouse_up(Point, MouseButton = MouseButton::Left, Modifiers = {});
    void mouse_move(Point, bool left_pressed = false, Modifiers = {});
    void scroll(Point, Point delta);
    void click(std::string_view id, int click_count = 1, Modifiers = {});
    void key(std::string key, Modifiers = {}, std::optional<std::string> character = std::nullopt);
    void type(std::string_view text); // one key per character

    void advance(std::chrono::milliseconds); // moves the fake clock, firing timers and frames
    std::uint64_t paint_count() const;
    std::uint64_t build_count() const; // trees built from the root view

    Picture picture(float scale) const; // the current tree painted afresh

    Color pixel(Point) const; // of the last painted frame
    [[nodiscard]] std::expected<void, std::string> save_png(const std::filesystem::path&, float scale = 1) const;

private:
    Window* m_window;
    struct Painted;
    std::unique_ptr<Painted> m_painted;
};

} // namespace ui::testing
