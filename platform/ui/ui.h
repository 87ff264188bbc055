// The UI framework: an application with one window whose element tree is rebuilt from the root
// view whenever the view was marked dirty, laid out with flex boxes, painted, and given pointer,
// key, focus and drag events. Main thread only, except App::post. Qt stays behind this header.
#pragma once
#include <any>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>
#include "platform/ui/style.h"

namespace ui {

class App;
class Window;
class Element;
struct Node;
struct WindowCore;

// Events

enum class MouseButton : std::uint8_t { Left, Right, Middle };

// Control, Alt (the Option key; AltGr never counts), Shift, and Command (the Super key).
struct Modifiers {
    bool control = false, alt = false, shift = false, command = false;
    bool any() const { return control || alt || shift || command; }
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct MouseEvent {
    Point position; // window coordinates
    MouseButton button = MouseButton::Left;
    int click_count = 1;
    Modifiers modifiers;
};

struct MouseMoveEvent {
    Point position;
    bool left_pressed = false;
    Modifiers modifiers;
};

struct ScrollEvent {
    Point position;
    Point delta; // points, positive downwards and to the right
    Modifiers modifiers;
};

// A press and release on the same element, or Enter or Space on the focused one (keyboard).
struct ClickEvent {
    Point down, up;
    MouseButton button = MouseButton::Left;
    int click_count = 1;
    Modifiers modifiers;
    bool keyboard = false;
};

// key: "a", "1", "enter", "space", "tab", "escape", "backspace", "delete", "left", "right",
// "up", "down", "home", "end", "pageup", "pagedown", "f1".. ; letters in lower case.
struct KeyEvent {
    std::string key;
    std::optional<std::string> character; // the text the key produces, none for control keys
    Modifiers modifiers;
    bool repeat = false;
};

// Counts the presses of one double or triple click, in screen points, so that a window that
// moves or grows under a still pointer does not split them. A press counts on from the last one
// when it comes with the same button within the double-click interval and distance of it, and
// the pointer did not wander from it in between: a pointer moved to aim again makes a first
// click however soon it comes. The platform's windows count their presses with it.
class ClickCounter {
public:
    struct Limits {
        std::chrono::milliseconds interval{400};
        float distance = 5;
    };
    static constexpr float jitter = 2; // points a hand on a still mouse may move it by
    // `time` is the window system's time of the press; returns its click count, from 1.
    int press(MouseButton, Point screen, std::chrono::milliseconds time, Limits);
    void move(Point screen);

private:
    std::optional<std::chrono::milliseconds> m_last;
    MouseButton m_button = MouseButton::Left;
    Point m_at;
    bool m_moved = false;
    int m_count = 0;
};

using ClickListener = std::function<void(const ClickEvent&, Window&)>;
using MouseListener = std::function<void(const MouseEvent&, Window&)>;
using MoveListener = std::function<void(const MouseMoveEvent&, Window&)>;
using ScrollListener = std::function<void(const ScrollEvent&, Window&)>;
using KeyListener = std::function<void(const KeyEvent&, Window&)>;
using StyleOverride = std::function<void(Style&)>;

// Focus

// Names one focus target; elements that track it take the focus for it. Copies name the same one.
class FocusHandle {
public:
    FocusHandle() = default;
    const std::string& key() const { return m_key; }
    bool is_focused(const Window&) const;
    friend bool operator==(const FocusHandle&, const FocusHandle&) = default;

private:
    friend class Window;
    explicit FocusHandle(std::string key) : m_key(std::move(key)) {}
    std::string m_key;
};

// Animation

using Easing = float (*)(float);
float linear(float t);
float ease_out_quint(float t);

struct Animation {
    std::chrono::milliseconds duration{200};
    Easing easing = ease_out_quint;
    bool repeat = false;
};

// Text, images, painting

// One line of text shaped in a text style. Positions are UTF-8 byte offsets on character
// boundaries.
class ShapedLine {
public:
    float width() const;
    float x_for_index(std::size_t index) const; // past the last character: the line's width
    std::size_t index_for_x(float x) const;     // the closest character boundary
    const std::string& text() const;
    struct Data;
    explicit ShapedLine(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}
    const Data& data() const { return *m_data; }

private:
    std::shared_ptr<const Data> m_data;
};
ShapedLine shape_line(std::string_view text, const TextStyle&);

// A decoded picture, shared and immutable; cheap to copy.
class Image {
public:
    static std::expected<Image, std::string> from_svg(std::span<const std::byte> svg);
    Size natural_size() const;
    struct Data; // the Qt side, in image_data.h
    static Image from_data(std::shared_ptr<const Data>);
    const Data& data() const { return *m_data; }

private:
    explicit Image(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}
    std::shared_ptr<const Data> m_data;
};

// A picture shown above the whole tree of the window it is placed on, stretched over a
// rectangle in window points: for surfaces drawn outside the tree, such as a shader's frames.
// It is on at most one window at a time, and a window that closes takes it off. Copies refer
// to the same layer. Each change repaints the window it is on.
class Layer {
public:
    Layer();
    void set_content(Image, Bounds);
    void place(Window&); // above what the window paints; nothing when it is there already
    void remove();       // off its window, if it is on one
    Window* window() const;
    struct State;

private:
    std::shared_ptr<State> m_state;
};

// What a canvas may draw, in window coordinates.
class Painter {
public:
    void fill(Bounds, Color);
    void quad(Bounds, Color background, Corners radius = {}, float border_width = 0, Color border = transparent);
    void text(const ShapedLine&, Point origin, Color);
    // An open line through the points, `width` wide with round joins; it fades with the
    // opacity the canvas inherits.
    void stroke(std::span<const Point>, float width, Color);
    void push_clip(Bounds);
    void pop_clip();
    // Device pixels per point of the surface painted on.
    float scale() const;
    // A picture in device pixels (premultiplied ARGB words, row-major, width x height) drawn
    // unfiltered, one word per device pixel, with its top-left corner at `origin`.
    void pixels(Point origin, int width, int height, std::span<const std::uint32_t> argb);
    // Paints what `paint` paints in the box from a picture kept per `key`, the box's size and
    // its place within a device pixel, for a drawing that depends on nothing else and stays in
    // the box. A drawing a picture would not give back exactly (anything but opaque whole
    // pixels) is painted as it is.
    void kept(std::span<const float> key, Bounds, const std::function<void(Bounds, Painter&)>& paint);
    const TextStyle& text_style() const { return m_text; } // the style in effect at the canvas
    struct Target;
    Painter(Target& target, TextStyle text) : m_target(&target), m_text(std::move(text)) {}

private:
    Target* m_target;
    TextStyle m_text;
};

using PrepaintStep = std::function<void(Bounds, Window&)>;
using PaintStep = std::function<void(Bounds, Painter&)>;

// Elements

// What an element is to a screen reader. Automatic: a text is static text, a labelled element
// with a click listener a button, any other labelled element a group or a label.
enum class Role : std::uint8_t { Automatic, Button, Tab, Toggle, Option, MenuItem, Row, Entry };

// A handle to one node of the tree being built for a frame; copies refer to the same node.
// Builders change the node and return the same handle, so chains can be stored and returned.
class Element {
public:
    // identity and accessibility; ids are scoped by the parent's path
    Element& id(std::string);
    Element& id(std::string_view name, std::size_t index); // "name-index"
    Element& label(std::string accessibility_label);
    Element& selected(bool = true); // the current tab, option or row; a toggle that is on
    Element& role(Role);
    Element& value(std::string); // an entry's text, as a screen reader reads it
    // An entry's text as a plain decimal number ("1234.5"), which readers also read as its value.
    Element& number(std::string plain_decimal);

    // layout
    Element& flex_row();
    Element& flex_column();
    Element& gap(float);
    Element& padding(float all);
    Element& padding(float vertical, float horizontal);
    Element& padding(float top, float right, float bottom, float left);
    Element& padding_top(float);
    Element& padding_right(float);
    Element& padding_bottom(float);
    Element& padding_left(float);
    Element& margin(float all);
    Element& margin(float top, float right, float bottom, float left);
    Element& width(Length);
    Element& height(Length);
    Element& min_width(Length);
    Element& min_height(Length);
    Element& max_width(Length);
    Element& max_height(Length);
    Element& basis(Length);
    Element& grow(float = 1);
    Element& shrink(float = 1);
    Element& flex_1(); // grow 1, shrink 1, basis 0
    Element& items(Align);
    Element& self_align(Align);
    Element& justify(Justify);
    Element& absolute();
    Element& left(Length);
    Element& top(Length);
    Element& right(Length);
    Element& bottom(Length);
    Element& inset(Length all);
    Element& clip();
    Element& scroll_y(); // the window keeps the scroll position under the element's path

    // look
    Element& background(Color);
    Element& border(float width, Color);
    Element& border(Edges widths, Color);
    Element& radius(float);
    Element& radius(Corners);
    Element& opacity(float);
    Element& shadow(Shadow);
    Element& cursor(Cursor);

    // text, inherited by everything inside
    Element& font(std::string family);
    Element& size(float);
    Element& weight(int);
    Element& line_height(float);
    Element& color(Color);
    Element& tabular(bool = true);
    Element& wrap();
    Element& truncate();
    Element& line_clamp(int lines);
    Element& text_align(TextAlign);

    // state overrides, laid over the style while hovered, pressed, or focused from the keyboard
    Element& hover(StyleOverride);
    Element& pressed(StyleOverride);
    Element& focused(StyleOverride);

    // pointer and keys; a listener stops the event with Window::stop_propagation
    Element& on_click(ClickListener);
    Element& on_mouse_down(MouseButton, MouseListener);
    Element& on_mouse_up(MouseButton, MouseListener);
    Element& on_mouse_move(MoveListener); // while over the element or while a press on it lasts
    Element& on_scroll(ScrollListener);
    // while the element or one inside it has the focus, from the focused element up; an Enter
    // or Space that no listener stopped then clicks the focused element
    Element& on_key_down(KeyListener);
    Element& block_mouse(); // elements behind see no mouse events; scrolling passes

    // focus
    Element& track_focus(const FocusHandle&);
    Element& focusable(); // in the focus order with tab index 0
    Element& tab_index(int);
    Element& tab_stop(bool);

    // drag and drop of a value of type T
    template <class T> Element& on_drag(T value, std::function<Element(const T&)> preview);
    template <class T> Element& drag_over(std::function<void(Style&, const T&)>);
    template <class T> Element& on_drop(std::function<void(const T&, Window&)>);

    // children and animation
    Element& child(Element);
    Element& child_text(std::string);
    // Runs step(element, eased progress 0..1) on every frame; the progress is kept under the id
    // while the element keeps being built, and starts again once it was absent for a frame.
    Element& animate(std::string id, Animation, std::function<void(Element&, float)> step);

    Node& node() const { return *m_node; }
    // One more handle to a live node. Handles are counted without atomics: a tree is built,
    // laid out and dropped on one thread; the node goes back to the engine with its last one.
    explicit Element(Node&);
    Element(const Element&);
    Element(Element&& other) noexcept : m_node(std::exchange(other.m_node, nullptr)) {}
    Element& operator=(Element other) noexcept {
        std::swap(m_node, other.m_node);
        return *this;
    }
    ~Element() {
        if (m_node) release();
    }

private:
    Element& drag_any(std::any value, std::function<Element(const std::any&)> preview);
    Element& drag_over_any(std::type_index, std::function<void(Style&, const std::any&)>);
    Element& drop_any(std::type_index, std::function<void(const std::any&, Window&)>);
    void release() noexcept;
    Node* m_node;
};

Element box();    // a flex column that stretches its children across
Element row();    // a flex row
Element column(); // a flex column
Element text(std::string);
Element canvas(PaintStep);
Element canvas(PrepaintStep, PaintStep);
Element image(Image);
Element deferred(Element); // painted, and hit, after everything else

// The application and its window

enum class Appearance : std::uint8_t { Light, Dark };

struct WindowOptions {
    Bounds bounds{{0, 0}, {352, 486}};
    std::string title;
};

using TimerId = std::uint64_t;
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The one window: borderless, transparent where nothing is drawn, above other windows, without
// a taskbar entry, and shown without taking the focus.
class Window {
public:
    // root view
    template <class Root> Root& set_root(std::unique_ptr<Root>);
    void notify(); // the next frame rebuilds the tree
    // The next frame paints this part of the window again from the tree it has, without
    // rebuilding it: for a canvas whose paint step reads state that changed.
    void repaint(Bounds);
    void on_next_frame(std::function<void(Window&)>);
    TimerId timer(std::chrono::milliseconds, std::function<void(Window&)>);
    // Runs the callback after `first`, then again after each wait it returns, until it returns
    // none. The timer is kept and armed again, so a loop that runs for ever allocates nothing.
    TimerId loop(std::chrono::milliseconds first, std::function<std::optional<std::chrono::milliseconds>(Window&)>);
    void cancel_timer(TimerId);

    // focus
    FocusHandle focus_handle();
    // From the keyboard, the focused element shows its focused look, as after Tab.
    void focus(const FocusHandle&, bool from_keyboard = false);
    const std::string& focused_key() const;
    void focus_next();
    void focus_prev();

    // dispatch
    void stop_propagation();

    // scrolling: the elements with this id, shown now or kept from an earlier page, start at
    // their top again, as for a page opened anew rather than gone back to
    void scroll_to_top(std::string_view id);
    // the lists around the element with this id (its own id, under any parent) scroll just far
    // enough, at the next layout, to show it whole, as the focused element is shown
    void reveal(std::string_view id);

    // placement in points
    Bounds bounds() const;
    void set_bounds(Bounds);
    void set_title(const std::string&);
    void show();
    void hide();
    bool visible() const;
    float scale() const;
    std::uintptr_t native_id() const; // the X11 window id, 0 without one

    // shared services
    std::optional<std::string> read_clipboard() const;
    void write_clipboard(const std::string&);
    Appearance appearance() const;
    bool reduce_motion() const;
    App& app() const;

    std::uint64_t paint_count() const; // frames painted since the window opened
    std::uint64_t build_count() const; // trees built from the root view since the window opened

    WindowCore& core() const { return *m_core; }
    Window(App&, std::unique_ptr<WindowCore>);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

private:
    void set_root_view(std::shared_ptr<void> root, std::function<Element(Window&)> render);
    std::unique_ptr<WindowCore> m_core;
};

struct AppIdentity {
    std::string identifier = "wez-pet";
    std::string name = "WEZ Pet";
};

class App {
public:
    App(int& argc, char** argv, AppIdentity);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    [[nodiscard]] std::expected<void, std::string> register_font(std::span<const std::byte> ttf);
    Window& open_window(WindowOptions);
    int run(); // the event loop; returns when quit is called
    void quit();
    // From now on SIGTERM and SIGINT (a logout, Ctrl-C) end run() as quit() does, so that the
    // program finishes its work and ends by itself instead of by the signal. A main thread too
    // busy to end run() within `grace` does not hold the process: `last` then runs on a thread
    // of its own (what must be done before the process ends without the main thread, such as
    // writing the saves handed over, within a bound of its own), and the process ends with the
    // status it returns (0 without one), as after run().
    void quit_on_termination_signals(std::function<int()> last = nullptr,
                                     std::chrono::milliseconds grace = std::chrono::milliseconds(700));
    void post(std::function<void()>) const; // runs on the main thread; safe from any thread

    TimerId timer(std::chrono::milliseconds, std::function<void()>);
    TimerId loop(std::chrono::milliseconds first, std::function<std::optional<std::chrono::milliseconds>()>);
    void cancel_timer(TimerId);
    std::chrono::steady_clock::time_point now() const;

    Appearance appearance() const; // the desktop's light or dark preference
    bool reduce_motion() const;    // animations last 1 ms while set
    void set_reduce_motion(bool);

    struct Impl;
    Impl& impl() const { return *m_impl; }
    static App& for_testing(); // one application on the offscreen platform with a fake clock

private:
    App(AppIdentity, Clock clock); // for testing
    std::unique_ptr<Impl> m_impl;
};

// The desktop's own settings, when it has them: the light or dark preference and reduce motion.
std::optional<Appearance> desktop_appearance();
std::optional<bool> desktop_reduces_motion();

// Whether the X display of that name (as DISPLAY gives it) opens: Qt's X11 platform ends the
// process with an abort on one that does not. The reason when not.
std::expected<void, std::string> x11_display_opens(const std::string& name);

// For the native layer: runs `reshape`, which queues requests that change the shape of the
// window of that X11 id on the toolkit's XCB connection without flushing them, just before the
// window queues the picture of its next paint; both go to the X server in one write, so that
// the screen never shows the new shape over the old picture or the old shape over the new one.
// A paint is asked for; at once when there is no such window.
void reshape_with_next_picture(std::uintptr_t native_id, std::function<void()> reshape);

// The two Barlow faces (Regular 400, SemiBold 600) embedded in the program.
[[nodiscard]] std::expected<void, std::string> register_barlow(App&); // "Failed to load Barlow"

// Templates

template <class T> Element& Element::on_drag(T value, std::function<Element(const T&)> preview) {
    return drag_any(std::any(std::move(value)),
                    [preview = std::move(preview)](const std::any& v) { return preview(std::any_cast<const T&>(v)); });
}

template <class T> Element& Element::drag_over(std::function<void(Style&, const T&)> style) {
    return drag_over_any(
        typeid(T), [style = std::move(style)](Style& s, const std::any& v) { style(s, std::any_cast<const T&>(v)); });
}

template <class T> Element& Element::on_drop(std::function<void(const T&, Window&)> listener) {
    return drop_any(typeid(T), [listener = std::move(listener)](const std::any& v, Window& w) {
        listener(std::any_cast<const T&>(v), w);
    });
}

template <class Root> Root& Window::set_root(std::unique_ptr<Root> root) {
    std::shared_ptr<Root> held = std::move(root);
    Root& ref = *held;
    set_root_view(held, [&ref](Window& w) { return ref.render(w); });
    return ref;
}

} // namespace ui
