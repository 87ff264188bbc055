// The node behind an Element, with what layout and dispatch compute for it each frame.
// Internal to platform/ui.
#pragma once
#include <any>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>
#include "platform/ui/ui.h"

namespace ui {

enum class NodeKind : std::uint8_t { Box, Text, Canvas, Image };

struct LayoutEntry; // layout.cpp

struct ButtonListener {
    MouseButton button;
    MouseListener listener;
};

struct NodeAnimation {
    std::string id;
    Animation animation;
    std::function<void(Element&, float)> step;
};

struct DragSource {
    std::any value;
    std::function<Element(const std::any&)> preview;
};

struct DragOver {
    std::type_index type;
    std::function<void(Style&, const std::any&)> style;
};

struct DropTarget {
    std::type_index type;
    std::function<void(const std::any&, Window&)> listener;
};

// What few nodes have: looks for states, listeners, focus, drag and drop, and animations. Kept
// apart from the node, so that the many nodes that only show something are small to build and
// to drop every frame.
struct Behaviour {
    StyleOverride hover, press, focus;
    std::vector<ClickListener> click;
    std::vector<ButtonListener> mouse_down, mouse_up;
    std::vector<MoveListener> mouse_move;
    std::vector<ScrollListener> scroll;
    std::vector<KeyListener> key_down;
    bool blocks_mouse = false;
    std::optional<std::string> focus_key; // from track_focus
    std::optional<int> tab_index;
    bool tab_stop = false;
    std::optional<DragSource> drag;
    std::vector<DragOver> drag_over;
    std::vector<DropTarget> drop;
    std::vector<NodeAnimation> animations;
    std::string number; // an entry's value as a plain decimal, empty when it holds none

    bool interactive() const {
        return !click.empty() || !mouse_down.empty() || !mouse_up.empty() || !mouse_move.empty() || !scroll.empty() ||
               hover || press || drag || !drop.empty() || !drag_over.empty() || blocks_mouse || focus_key || tab_stop;
    }
    bool has_state_looks() const { return hover || press || focus || !drag_over.empty(); }
};
inline const Behaviour no_behaviour;
std::unique_ptr<Behaviour> take_behaviour(); // an empty one, kept from an earlier tree when there is one

struct Node {
    std::uint32_t handles = 0; // the Elements referring to the node
    NodeKind kind = NodeKind::Box;
    std::string id;
    std::string label;
    bool selected = false;
    Role role = Role::Automatic;
    std::string value;
    Style style;                  // as built, then with this frame's state overrides laid over it
    std::unique_ptr<Style> built; // the style as built, kept once an override applied
    std::string text;
    std::optional<Image> image;
    PrepaintStep prepaint;
    PaintStep paint;
    std::vector<Element> children;
    bool deferred = false;
    std::unique_ptr<Behaviour> behaviour; // none: the node only shows something

    const Behaviour& acts() const { return behaviour ? *behaviour : no_behaviour; }
    Behaviour& behave() {
        if (!behaviour) behaviour = take_behaviour();
        return *behaviour;
    }

    // computed each frame
    std::string path; // ids (or "#index") of the node and its ancestors, joined by "/"
    Node* parent = nullptr;
    TextStyle text_style;                     // in effect at this node
    Bounds frame;                             // window coordinates, margins excluded
    Bounds clip_bounds;                       // visible part after the ancestors' clips
    std::string clamped;                      // the text as it reaches shaping when it had to be cut, else empty
    std::vector<ShapedLine> shaped;           // text as laid out, one shaped line per line
    float scroll_max = 0;                     // how far a scrolling element's content can move
    float text_max = -1, text_min = -1;       // a text's widest and narrowest widths, once per frame
    float content_min = -1, content_max = -1; // min- and max-content border-box widths, once per frame
    // what the window's layout cache keeps of this node's content: its sizes and placing
    LayoutEntry* layout = nullptr;

    // A box's flex items as its last measurement built them this frame, kept in the layout's
    // per-frame store, with what they were built from; the placing pass starts from them.
    struct Items {
        std::uint32_t at = 0, count = 0;
        float inside_width = 0, base_height = 0;
        bool kept = false; // this frame's measurement built them
        bool base_definite = false;
        bool reads_height = false; // some child's sizes refer to the height they were built under
    };
    Items items;

    std::string_view shown_text() const { return clamped.empty() ? std::string_view(text) : clamped; }
    bool interactive() const { return (behaviour && behaviour->interactive()) || style.cursor || style.scroll_y; }
    // the key this node takes the focus under, when it can take it
    std::optional<std::string> focus_target() const {
        if (!behaviour) return std::nullopt;
        if (behaviour->focus_key) return behaviour->focus_key;
        if (behaviour->tab_stop) return "path:" + path;
        return std::nullopt;
    }
};

} // namespace ui
