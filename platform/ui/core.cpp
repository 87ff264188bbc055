#include "platform/ui/core.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <tuple>
#include "platform/ui/layout.h"
#include "platform/ui/text_engine.h"

namespace ui {

namespace {

constexpr float drag_threshold = 4; // points the pointer moves before a press becomes a drag

// Writes parent/id, or parent/#index for a child without an id, over the buffer the node kept
// from its last tree: this is done for every node of every frame.
void write_path(std::string& path, const std::string& parent, const std::string& id, std::size_t index) {
    char digits[21] = {'#'};
    std::string_view own = id;
    if (id.empty()) own = {digits, std::to_chars(digits + 1, digits + sizeof digits, index).ptr};
    path.assign(parent);
    path += '/';
    path += own;
}

} // namespace

int ClickCounter::press(MouseButton button, Point screen, std::chrono::milliseconds time, Limits limits) {
    const bool again = m_last && !m_moved && button == m_button && time >= *m_last &&
                       time - *m_last <= limits.interval && std::abs(screen.x - m_at.x) <= limits.distance &&
                       std::abs(screen.y - m_at.y) <= limits.distance;
    m_count = again ? m_count + 1 : 1;
    m_last = time;
    m_button = button;
    m_at = screen;
    m_moved = false;
    return m_count;
}

void ClickCounter::move(Point screen) {
    m_moved = m_moved || std::max(std::abs(screen.x - m_at.x), std::abs(screen.y - m_at.y)) > jitter;
}

struct PrepareContext {
    std::unordered_map<std::string, std::chrono::steady_clock::time_point>& old_starts;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> starts;
    std::chrono::steady_clock::time_point now;
    bool reduce_motion;
    bool animating = false;
};

// The node's own path is set already. Links the node to its parent, runs its animations and lays
// its state looks over it.
void WindowCore::prepare(Node& node, Node* parent, PrepareContext& cx) {
    node.parent = parent;
    for (auto& a : node.acts().animations) {
        std::string key = node.path + "@" + a.id;
        auto start = cx.now;
        if (auto old = cx.old_starts.find(key); old != cx.old_starts.end()) start = old->second;
        cx.starts.emplace(key, start);
        auto duration = cx.reduce_motion ? std::chrono::milliseconds(1) : a.animation.duration;
        double elapsed = std::chrono::duration<double, std::milli>(cx.now - start).count();
        double total = std::max(1.0, double(duration.count()));
        double t = elapsed / total;
        if (a.animation.repeat) {
            t = std::fmod(t, 1.0);
            cx.animating = true;
        } else if (t < 1) {
            cx.animating = true;
        }
        Element handle(node);
        a.step(handle, a.animation.easing(float(std::clamp(t, 0.0, 1.0))));
    }
    if (node.acts().has_state_looks()) restyle(node);
    std::size_t index = 0;
    for (auto& child : node.children) {
        Node& c = child.node();
        write_path(c.path, node.path, c.id, index++);
        prepare(c, &node, cx);
    }
}

namespace {

bool contains(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Whether a node's look changed where anything goes, not only how it is painted: every field
// but the background, border colour, radius, opacity, shadow, cursor and text colour.
bool moves(const Style& a, const Style& b) {
    auto placing = [](const Style& s) {
        return std::tie(s.direction, s.position, s.width, s.height, s.min_width, s.min_height, s.max_width,
                        s.max_height, s.basis, s.grow, s.shrink, s.gap, s.padding, s.margin, s.align_items,
                        s.align_self, s.justify, s.left, s.top, s.right, s.bottom, s.clip, s.scroll_y, s.border_width);
    };
    auto lettering = [](const Style& s) {
        return std::tie(s.font_family, s.font_size, s.line_height, s.font_weight, s.tabular, s.truncate, s.white_space,
                        s.text_align, s.line_clamp);
    };
    return placing(a) != placing(b) || lettering(a) != lettering(b);
}

void inherit_colours(Node& node, const TextStyle& parent) {
    node.text_style = node.style.inherit(parent);
    for (auto& child : node.children) inherit_colours(child.node(), node.text_style);
}

void collect_hitboxes(Node& node, Bounds clip, std::vector<Hitbox>& out, std::vector<std::pair<Node*, Bounds>>& later,
                      bool is_deferred_pass, Window& window) {
    if (node.deferred && !is_deferred_pass) {
        later.emplace_back(&node, clip);
        return;
    }
    node.clip_bounds = node.frame.intersect(clip);
    if (node.interactive()) out.push_back({&node, node.clip_bounds});
    if (node.prepaint) node.prepaint(node.frame, window);
    Bounds inner = node.style.clip ? node.clip_bounds : clip;
    for (auto& child : node.children) collect_hitboxes(child.node(), inner, out, later, false, window);
}

} // namespace

void WindowCore::request_frame() {
    if (surface.request_frame) surface.request_frame();
}

void WindowCore::mark_dirty() {
    dirty = true;
    request_frame();
}

void WindowCore::mark_looks_stale() {
    stale_looks = true;
    request_frame();
}

bool WindowCore::prepare_frame(bool run_callbacks) {
    if (run_callbacks && !next_frame.empty()) {
        auto callbacks = std::move(next_frame);
        next_frame.clear();
        for (auto& callback : callbacks) callback(*window);
    }
    if (!dirty && !animating) {
        if (!stale_looks) return damage.has_value();
        refresh_looks();
        return true;
    }
    build();
    return true;
}

void WindowCore::repaint(Bounds area) {
    if (damage) {
        const float left = std::min(damage->left(), area.left()), top = std::min(damage->top(), area.top());
        const float right = std::max(damage->right(), area.right()), bottom = std::max(damage->bottom(), area.bottom());
        area = {{left, top}, {right - left, bottom - top}};
    }
    damage = area;
    request_frame();
}

void WindowCore::finish_frame() {
    ++paints;
    rebuilt = false;
    damage.reset();
    text_engine::end_frame();
    if (animating || !next_frame.empty()) request_frame();
}

void WindowCore::build() {
    dirty = false;
    stale_looks = false;
    if (!render) return;
    rebuilt = true;
    ++builds;
    tree = render(*window);
    by_path.clear();
    deferred.clear();
    PrepareContext cx{animation_starts, {}, app.now(), app.reduce_motion()};
    Node& root = tree->node();
    root.path.assign(root.id.empty() ? "root" : root.id);
    prepare(root, nullptr, cx);
    animation_starts = std::move(cx.starts);
    animating = cx.animating;
    drag_preview.reset();
    if (drag) drag_preview = drag->preview(drag->value);
    lay_out_tree();
    if (update_hover()) {
        apply_states();
        lay_out_tree();
    }
    if (surface.rebuilt) surface.rebuilt();
}

// Hover and drop looks change as the pointer moves, press looks as it presses and lets go; the
// view built them all, so they are laid over the tree the window has without building it
// again. Only a look that moves something (a size, a padding, a font) lays the tree out again.
void WindowCore::refresh_looks() {
    stale_looks = false;
    if (!tree) return;
    rebuilt = true;
    bool moved = false;
    auto visit = [&](auto& self, Node& node) -> void {
        if (node.acts().has_state_looks()) {
            const Style before = node.style;
            restyle(node);
            moved = moved || moves(before, node.style);
            if (!moved && before.color != node.style.color)
                inherit_colours(node, node.parent ? node.parent->text_style : TextStyle{});
        }
        for (auto& child : node.children) self(self, child.node());
    };
    visit(visit, tree->node());
    if (!moved) {
        place_preview();
        return;
    }
    lay_out_tree();
    if (update_hover()) {
        apply_states();
        lay_out_tree();
    }
}

void WindowCore::apply_states() {
    auto visit = [&](auto& self, Node& node) -> void {
        if (node.acts().has_state_looks()) restyle(node);
        for (auto& child : node.children) self(self, child.node());
    };
    if (tree) visit(visit, tree->node());
}

// Lays this frame's state overrides over the style as built. Only a node that is restyled keeps
// a copy of the style as built, to start from again at the next restyle of the same tree.
void WindowCore::restyle(Node& node) {
    if (node.built) node.style = *node.built;
    const Behaviour& acts = node.acts();
    bool over = contains(hovered, node.path);
    auto dragged_over = [&](const DragOver& d) { return d.type == std::type_index(drag->value.type()); };
    auto pressed = [&](const Press& p) { return p.path == node.path && p.button == MouseButton::Left; };
    bool hovering = over && acts.hover;
    bool dropping = drag && over && std::any_of(acts.drag_over.begin(), acts.drag_over.end(), dragged_over);
    bool pressing = over && acts.press && std::any_of(presses.begin(), presses.end(), pressed);
    bool focusing = focus_visible && acts.focus && node.focus_target() == focused;
    if (!hovering && !dropping && !pressing && !focusing) return;
    if (!node.built) node.built = std::make_unique<Style>(node.style);
    if (hovering) acts.hover(node.style);
    // While a drag lasts, the drop target's look is laid over its hover look.
    if (dropping)
        for (const auto& d : acts.drag_over)
            if (dragged_over(d)) d.style(node.style, drag->value);
    if (pressing)
        for (const auto& p : presses)
            if (pressed(p)) acts.press(node.style);
    if (focusing) acts.focus(node.style);
}

void WindowCore::lay_out_tree() {
    if (!tree) return;
    TextStyle base;
    lay_out(tree->node(), size, base, layouts);
    apply_scrolling(tree->node());
    if (std::exchange(reveal_focus, false))
        if (Node* focused_one = focused_node()) reveal(*focused_one);
    if (const std::string id = std::exchange(reveal_id, {}); !id.empty())
        for (const auto& [path, node] : paths())
            if (path.size() > id.size() && path.ends_with(id) && path[path.size() - id.size() - 1] == '/') {
                reveal(*node);
                break;
            }
    hitboxes.clear();
    deferred.clear();
    std::vector<std::pair<Node*, Bounds>> later;
    Bounds whole{{0, 0}, size};
    collect_hitboxes(tree->node(), whole, hitboxes, later, false, *window);
    // Deferred layers may hold deferred layers themselves; each is drawn after its container.
    for (std::size_t i = 0; i < later.size(); ++i) {
        deferred.push_back(later[i].first);
        collect_hitboxes(*later[i].first, whole, hitboxes, later, true, *window);
    }
    if (drag_preview && mouse) {
        Node& preview = drag_preview->node();
        lay_out(preview, size, tree->node().text_style, layouts);
        preview_at = {};
        place_preview();
    }
}

// A row is dragged along its list: the list that scrolls it, else the element holding it.
Bounds WindowCore::drag_room(const Node& source) const {
    const Node* list = source.parent;
    while (list && !list->style.scroll_y) list = list->parent;
    if (!list) list = source.parent;
    return list ? list->clip_bounds : Bounds{{0, 0}, size};
}

void WindowCore::place_preview() {
    if (!drag_preview || !mouse) return;
    // The preview follows the pointer as far as the list reaches, and no further: a card
    // pulled sideways would leave the column and be cut off at the window's edge.
    const Bounds& room = drag->room;
    const Size card = drag_preview->node().frame.size;
    auto within = [](float wanted, float low, float length, float room_length) {
        return std::max(low, std::min(wanted, low + room_length - length));
    };
    const Point at{within(mouse->x - drag->offset.x, room.left(), card.width, room.size.width),
                   within(mouse->y - drag->offset.y, room.top(), card.height, room.size.height)};
    const Point by{at.x - preview_at.x, at.y - preview_at.y};
    auto shift = [&](auto& self, Node& n) -> void {
        n.frame.origin = {n.frame.origin.x + by.x, n.frame.origin.y + by.y};
        n.clip_bounds = n.frame;
        for (auto& c : n.children) self(self, c.node());
    };
    shift(shift, drag_preview->node());
    preview_at = at;
}

void WindowCore::apply_scrolling(Node& node) {
    if (node.style.scroll_y) {
        float bottom = node.frame.top();
        for (const auto& child : node.children)
            bottom = std::max(bottom, child.node().frame.bottom() + child.node().style.margin.bottom);
        bottom += node.style.padding.bottom + node.style.border_width.bottom;
        const float reach = std::max(0.f, bottom - node.frame.bottom());
        float& offset = scroll_offsets[node.path];
        // Content that grew shorter under a list scrolled to its end, say a row a click took out,
        // leaves what lies above where it was, over room at the end, until the list is scrolled
        // back: pulling the rest down would put other rows, and their controls, under the
        // pointer. A list of a new height, or one back from a page away, takes its end as usual.
        ScrollRoom& room = scroll_rooms[node.path];
        const bool held =
            offset > reach && offset <= room.max && node.frame.size.height == room.height && room.build + 1 >= builds;
        node.scroll_max = held ? offset : reach;
        offset = std::clamp(offset, 0.f, node.scroll_max);
        room = {node.frame.size.height, node.scroll_max, builds};
        if (offset > 0) {
            auto shift = [&](auto& self, Node& n) -> void {
                n.frame.origin.y -= offset;
                for (auto& c : n.children) self(self, c.node());
            };
            for (auto& child : node.children) shift(shift, child.node());
        }
    }
    for (auto& child : node.children) apply_scrolling(child.node());
}

// Scrolls each scrolling element around the node, innermost first, just far enough to show the
// node whole with room for its focus ring, or its top when it is taller than the element.
void WindowCore::reveal(Node& node) {
    constexpr float room = 4;
    for (Node* scroller = node.parent; scroller; scroller = scroller->parent) {
        if (!scroller->style.scroll_y || scroller->scroll_max <= 0) continue;
        const Bounds view = scroller->frame;
        float by = 0;
        if (node.frame.bottom() + room > view.bottom()) by = node.frame.bottom() + room - view.bottom();
        if (node.frame.top() - room - by < view.top()) by = node.frame.top() - room - view.top();
        float& offset = scroll_offsets[scroller->path];
        const float moved = std::clamp(offset + by, 0.f, scroller->scroll_max);
        if (moved == offset) continue;
        const float shift_by = offset - moved;
        offset = moved;
        auto shift = [&](auto& self, Node& n) -> void {
            n.frame.origin.y += shift_by;
            for (auto& c : n.children) self(self, c.node());
        };
        for (auto& child : scroller->children) shift(shift, child.node());
    }
}

std::vector<std::string> WindowCore::hit(Point at, bool scrolling) const {
    std::vector<std::string> result;
    for (auto it = hitboxes.rbegin(); it != hitboxes.rend(); ++it) {
        if (!it->bounds.contains(at)) continue;
        result.push_back(it->node->path);
        if (it->node->acts().blocks_mouse && !scrolling) break;
    }
    return result;
}

bool WindowCore::update_hover() {
    auto now_hovered = mouse ? hit(*mouse, false) : std::vector<std::string>{};
    if (now_hovered == hovered) return false;
    bool restyle = false;
    auto affects = [&](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        for (const auto& path : a)
            if (!contains(b, path))
                if (Node* n = find(path); n && (n->acts().hover || n->acts().press || !n->acts().drag_over.empty()))
                    restyle = true;
    };
    affects(now_hovered, hovered);
    affects(hovered, now_hovered);
    hovered = std::move(now_hovered);
    if (surface.set_cursor) {
        Cursor cursor = Cursor::Arrow;
        for (const auto& path : hovered)
            if (Node* n = find(path); n && n->style.cursor) {
                cursor = *n->style.cursor;
                break;
            }
        surface.set_cursor(cursor);
    }
    return restyle;
}

std::vector<std::pair<std::string, std::string>> WindowCore::pressed_paths() const {
    std::vector<std::pair<std::string, std::string>> over;
    for (const auto& path : hovered) {
        const Node* n = find(path);
        over.emplace_back(path, n ? n->label : std::string());
    }
    return over;
}

std::vector<Node*> WindowCore::hovered_nodes() const {
    std::vector<Node*> nodes;
    for (const auto& path : hovered)
        if (Node* n = find(path)) nodes.push_back(n);
    return nodes;
}

const std::unordered_map<std::string_view, Node*>& WindowCore::paths() const {
    if (by_path.empty() && tree) {
        // Depth first, parents before children: of two nodes with one path the first is found.
        auto visit = [&](auto& self, Node& node) -> void {
            by_path.emplace(node.path, &node);
            for (auto& child : node.children) self(self, child.node());
        };
        visit(visit, tree->node());
    }
    return by_path;
}

Node* WindowCore::find(const std::string& path) const {
    auto it = paths().find(path);
    return it == by_path.end() ? nullptr : it->second;
}

// Several elements may take the focus under one key, as a field does under the view that reads
// its keys: the first in tree order, the outermost, has it.
Node* WindowCore::focused_node() const {
    if (focused.empty() || !tree) return nullptr;
    auto visit = [&](auto& self, Node& node) -> Node* {
        if (node.focus_target() == focused) return &node;
        for (auto& child : node.children)
            if (Node* found = self(self, child.node())) return found;
        return nullptr;
    };
    return visit(visit, tree->node());
}

void WindowCore::mouse_down(const MouseEvent& e) {
    // The press meets the tree of the state it acts on, even before that tree was painted.
    if (dirty) build();
    auto keep = tree;
    mouse = e.position;
    if (update_hover()) mark_looks_stale();
    // The later presses of a double or triple click go where the first one went. When the first
    // click changed what lies under the pointer (another page, or rows that moved up and now
    // show other things under the same ids), they reach nothing: a control that only just
    // appeared there was not what the user aimed at.
    auto over = pressed_paths();
    if (e.click_count > 1 && over != pressed_over) {
        dropped = e.button;
        return;
    }
    pressed_over = std::move(over);
    dropped.reset();
    stopped = false;
    bool focus_taken = false;
    bool restyle = false;
    for (Node* node : hovered_nodes()) {
        for (const auto& l : node->acts().mouse_down)
            if (l.button == e.button && !stopped) l.listener(e, *window);
        if (stopped) break;
        if (!node->acts().click.empty() || node->acts().press || node->acts().drag) {
            presses.push_back({node->path, e.position, e.button, e.click_count, e.modifiers});
            restyle = restyle || node->acts().press;
        }
        if (!focus_taken)
            if (auto target = node->focus_target()) {
                focus(*target, false);
                focus_taken = true;
            }
    }
    if (restyle) mark_looks_stale();
}

void WindowCore::mouse_up(const MouseEvent& e) {
    auto keep = tree;
    mouse = e.position;
    update_hover();
    if (dropped == e.button) {
        dropped.reset();
        return;
    }
    stopped = false;
    if (drag) {
        auto value = std::move(drag->value);
        drag.reset();
        presses.clear();
        for (Node* node : hovered_nodes()) {
            for (const auto& d : node->acts().drop)
                if (d.type == std::type_index(value.type()) && !stopped) d.listener(value, *window);
            if (stopped) break;
        }
        mark_dirty();
        return;
    }
    std::vector<Node*> targets = hovered_nodes();
    for (const auto& p : presses)
        if (Node* n = find(p.path); n && !contains(hovered, p.path)) targets.push_back(n);
    for (Node* node : targets) {
        for (const auto& l : node->acts().mouse_up)
            if (l.button == e.button && !stopped) l.listener(e, *window);
        if (stopped) break;
    }
    auto pending = std::move(presses);
    presses.clear();
    stopped = false;
    bool restyle = false;
    for (const auto& p : pending) {
        Node* node = find(p.path);
        if (!node) continue;
        restyle = restyle || node->acts().press;
        if (p.button != e.button || !contains(hovered, p.path) || stopped) continue;
        ClickEvent click{p.at, e.position, e.button, p.click_count, p.modifiers, false};
        for (const auto& l : node->acts().click)
            if (!stopped) l(click, *window);
    }
    if (restyle) mark_looks_stale();
}

void WindowCore::mouse_move(const MouseMoveEvent& e) {
    auto keep = tree;
    mouse = e.position;
    if (update_hover()) mark_looks_stale();
    if (!drag && e.left_pressed)
        for (const auto& p : presses) {
            Node* node = find(p.path);
            if (!node || !node->acts().drag || p.button != MouseButton::Left) continue;
            if (std::max(std::abs(e.position.x - p.at.x), std::abs(e.position.y - p.at.y)) < drag_threshold) continue;
            drag = ActiveDrag{node->acts().drag->value,
                              node->acts().drag->preview,
                              {p.at.x - node->frame.origin.x, p.at.y - node->frame.origin.y},
                              drag_room(*node)};
            presses.clear();
            // The preview is built with the next tree.
            mark_dirty();
            break;
        }
    // The preview follows the pointer.
    if (drag) mark_looks_stale();
    stopped = false;
    std::vector<Node*> targets = hovered_nodes();
    for (const auto& p : presses)
        if (Node* n = find(p.path); n && !contains(hovered, p.path)) targets.push_back(n);
    for (Node* node : targets) {
        for (const auto& l : node->acts().mouse_move)
            if (!stopped) l(e, *window);
        if (stopped) break;
    }
}

void WindowCore::mouse_leave() {
    mouse.reset();
    if (update_hover()) mark_looks_stale();
}

void WindowCore::pointer_still(std::optional<Point> position) {
    if (!mouse || position == mouse) return;
    mouse = position;
    if (update_hover()) mark_looks_stale();
}

void WindowCore::scroll(const ScrollEvent& e) {
    auto keep = tree;
    stopped = false;
    for (const auto& path : hit(e.position, true)) {
        Node* node = find(path);
        if (!node) continue;
        for (const auto& l : node->acts().scroll)
            if (!stopped) l(e, *window);
        if (stopped) break;
        // The innermost scrolling element that can still move takes the wheel.
        if (node->style.scroll_y && node->scroll_max > 0) {
            float& offset = scroll_offsets[node->path];
            float moved = std::clamp(offset + e.delta.y, 0.f, node->scroll_max);
            if (moved == offset) continue;
            offset = moved;
            mark_dirty();
            break;
        }
    }
}

// A key that changed the view while the focus shows, such as one moving the focused row, keeps
// the focused element in sight.
void WindowCore::key_down(const KeyEvent& e) {
    if (!tree) return;
    auto keep = tree;
    dispatch_key(e);
    if (focus_visible && dirty) reveal_focus = true;
}

void WindowCore::dispatch_key(const KeyEvent& e) {
    stopped = false;
    Node* start = focused_node();
    // The listeners from the focused element up to the root see the key first, so that an
    // open menu or popup anywhere above the focus takes its keys before the focused element's
    // own default, the keyboard click of Enter and Space, which runs only for a key nobody
    // stopped.
    for (Node* node = start ? start : &tree->node(); node && !stopped; node = node->parent)
        for (const auto& l : node->acts().key_down)
            if (!stopped) l(e, *window);
    if (stopped) return;
    if (start && (e.key == "enter" || e.key == "space") && !e.modifiers.any()) {
        activate(*start, e.modifiers);
        return;
    }
    if (e.key == "tab" && !e.modifiers.control && !e.modifiers.alt && !e.modifiers.command)
        move_focus(e.modifiers.shift ? -1 : 1);
}

bool WindowCore::activate(Node& node, Modifiers modifiers) {
    if (node.acts().click.empty()) return false;
    auto keep = tree;
    stopped = false;
    Point centre{node.frame.origin.x + node.frame.size.width / 2, node.frame.origin.y + node.frame.size.height / 2};
    ClickEvent click{centre, centre, MouseButton::Left, 1, modifiers, true};
    for (const auto& l : node.acts().click)
        if (!stopped) l(click, *window);
    return true;
}

void WindowCore::focus(const std::string& key, bool from_keyboard) {
    if (focused == key && focus_visible == from_keyboard) return;
    focused = key;
    focus_visible = from_keyboard;
    reveal_focus = from_keyboard;
    mark_dirty();
}

void WindowCore::scroll_to_top(std::string_view id) {
    for (auto& [path, offset] : scroll_offsets)
        if (path == id || (path.ends_with(id) && path.size() > id.size() && path[path.size() - id.size() - 1] == '/'))
            offset = 0;
    mark_dirty();
}

void WindowCore::reveal_soon(std::string_view id) {
    reveal_id = id;
    mark_dirty();
}

void WindowCore::move_focus(int step) {
    if (!tree) return;
    struct Stop {
        int tab_index;
        std::size_t order;
        std::string key;
    };
    std::vector<Stop> stops;
    std::size_t order = 0;
    auto visit = [&](auto& self, Node& node) -> void {
        if (node.acts().tab_stop)
            if (auto key = node.focus_target()) stops.push_back({node.acts().tab_index.value_or(0), order++, *key});
        for (auto& child : node.children) self(self, child.node());
    };
    visit(visit, tree->node());
    if (stops.empty()) return;
    std::stable_sort(stops.begin(), stops.end(),
                     [](const Stop& a, const Stop& b) { return a.tab_index < b.tab_index; });
    auto current = std::find_if(stops.begin(), stops.end(), [&](const Stop& s) { return s.key == focused; });
    std::size_t n = stops.size();
    std::size_t next = current == stops.end()
                           ? (step > 0 ? 0 : n - 1)
                           : (std::size_t(current - stops.begin()) + n + std::size_t(step + int(n))) % n;
    focus(stops[next % n].key, true);
}

} // namespace ui
