// What a window holds and does apart from the platform: building the tree from the root view,
// applying state styles and animations, layout, hit testing and the dispatch of events.
// Internal to platform/ui; the Qt window and the test harness both drive it.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>
#include "platform/ui/layout.h"
#include "platform/ui/tree.h"

namespace ui {

// What the platform side offers the core; the test harness leaves most of it empty.
struct Surface {
    std::function<void()> request_frame;
    std::function<void()> frame_now; // what a requested frame does, at once
    std::function<void(Cursor)> set_cursor;
    std::function<Bounds()> bounds;
    std::function<void(Bounds)> set_bounds;
    std::function<void(const std::string&)> set_title;
    std::function<void(bool)> set_visible;
    std::function<bool()> visible;
    std::function<float()> scale;
    std::function<std::uintptr_t()> native_id;
    std::function<void()> rebuilt; // after every new tree is laid out
};

struct Hitbox {
    Node* node;
    Bounds bounds; // clipped by the ancestors
};

struct Press {
    std::string path;
    Point at;
    MouseButton button;
    int click_count;
    Modifiers modifiers;
};

struct ActiveDrag {
    std::any value;
    std::function<Element(const std::any&)> preview;
    Point offset; // pointer position inside the dragged element when the drag started
    Bounds room;  // what the preview stays inside: the visible part of the list dragged from
};

struct Layer::State {
    Window* window = nullptr;
    std::optional<Image> content;
    Bounds bounds;
};

struct PrepareContext;

struct WindowCore {
    App& app;
    Window* window = nullptr;
    Surface surface;
    std::shared_ptr<void> platform; // the platform's window, released before the rest
    Size size;

    std::shared_ptr<void> root;
    std::function<Element(Window&)> render;
    std::optional<Element> tree;
    std::optional<Element> drag_preview;
    // Filled on the first lookup after a build, since most frames look nothing up; the keys view
    // the nodes' own paths.
    mutable std::unordered_map<std::string_view, Node*> by_path;
    std::vector<Node*> deferred;                       // in paint order, after the rest
    std::vector<Hitbox> hitboxes;                      // in paint order
    std::vector<std::shared_ptr<Layer::State>> layers; // painted above the tree, in placing order
    LayoutCache layouts;

    bool dirty = true;
    bool stale_looks = false; // the pointer moved over the same tree: state looks to apply again
    bool animating = false;
    bool rebuilt = false;         // a tree was built since the last paint
    std::optional<Bounds> damage; // what must be painted again from the same tree
    std::uint64_t paints = 0, builds = 0;
    std::vector<std::function<void(Window&)>> next_frame;
    std::set<TimerId> timers;

    std::optional<Point> mouse;
    std::vector<std::string> hovered; // top-most first
    std::vector<Press> presses;
    // What the last press that reached the tree was over, top-most first, by path and label,
    // and the button of a press dropped since, until its release.
    std::vector<std::pair<std::string, std::string>> pressed_over;
    std::optional<MouseButton> dropped;
    std::optional<ActiveDrag> drag;
    Point preview_at; // how far the drag preview is moved from where it was laid out
    std::string focused;
    bool focus_visible = false;
    bool reveal_focus = false; // the next layout scrolls the focused element into view
    std::string reveal_id;     // and the element with this id, when there is one
    bool stopped = false;
    std::uint64_t next_focus_handle = 1;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> animation_starts;
    std::unordered_map<std::string, float> scroll_offsets; // by path, kept while the window lives
    // A scrolling element's height and reach at its last layout, and the tree it was in.
    struct ScrollRoom {
        float height = 0, max = 0;
        std::uint64_t build = 0;
    };
    std::unordered_map<std::string, ScrollRoom> scroll_rooms; // by path

    explicit WindowCore(App& a) : app(a) {}

    // One frame: next-frame callbacks, then the tree is rebuilt and laid out when dirty or
    // animating. Returns whether there is something to paint: a new tree or damage.
    // A frame painted at once, at the end of a turn of timers, leaves the next-frame callbacks
    // to the next frame the platform paces.
    bool prepare_frame(bool run_callbacks = true);
    void finish_frame(); // after painting: counts the paint, asks for the next frame of an animation
    void request_frame();
    void mark_dirty();
    void mark_looks_stale();
    void repaint(Bounds);

    void mouse_down(const MouseEvent&);
    void mouse_up(const MouseEvent&);
    void mouse_move(const MouseMoveEvent&);
    void mouse_leave();
    // The window moved under a pointer that stayed put (no mouse event comes for it): what the
    // pointer hovers follows, and no listener runs. None: the pointer is outside the window now.
    void pointer_still(std::optional<Point> position);
    void scroll(const ScrollEvent&);
    void key_down(const KeyEvent&);
    // Runs the node's click listeners as a keyboard activation does; false when it has none.
    bool activate(Node&, Modifiers = {});

    void focus(const std::string& key, bool from_keyboard);
    void move_focus(int step);
    void scroll_to_top(std::string_view id);
    void reveal_soon(std::string_view id); // the element with this id is shown at the next layout
    Node* find(const std::string& path) const;
    const std::unordered_map<std::string_view, Node*>& paths() const;
    Node* focused_node() const;

private:
    void build();
    void prepare(Node&, Node* parent, PrepareContext&);
    void refresh_looks();
    void apply_states();
    void restyle(Node&);
    void lay_out_tree();
    void place_preview();
    Bounds drag_room(const Node& source) const;
    void apply_scrolling(Node&);
    void reveal(Node&);
    void dispatch_key(const KeyEvent&);
    std::vector<std::string> hit(Point, bool scrolling) const;
    bool update_hover();
    std::vector<Node*> hovered_nodes() const;
    std::vector<std::pair<std::string, std::string>> pressed_paths() const; // hovered, with labels
};

} // namespace ui
