/*
 * Makes the nodes of an element tree, fills them in through chained setters and recycles them once
 * dropped. An Element is a counted handle on a Node: the factories take a node from the thread's
 * pool through make, and the setters write straight into it, looks into its Style and listeners,
 * drags and animations into a Behaviour. When the last handle goes, release passes the node to
 * give_node, which empties it, drops its handles on the children and links it back into the pool
 * of the running thread. The rest supports styling and painting: interned font names, inheritance
 * of text styles, clipping of rectangles and easing curves.
 */
#include "platform/ui/tree.h"
#include <algorithm>
#include <charconv>
#include <forward_list>
#include <memory>
#include <mutex>
#include <type_traits>

namespace ui {

namespace {

// Every frame builds a tree of a thousand nodes or more and drops the previous one. Dropped nodes
// are kept, per thread, for the next tree, and so are the behaviours of the few that had one. Each
// is emptied member by member: its strings and vectors keep their buffers, so that a frame mostly
// allocates nothing.
constexpr std::size_t kept_nodes = 8192;
// Nodes are linked through themselves and need no table, but behaviours sit in an array of this
// size, so give_behaviour must check the bound before it stores one.
constexpr std::size_t kept_behaviours = 1024;

// Holds plain pointers and no destructor, so ownership is by convention: what is linked or stored
// here belongs to the pool, and NodePoolCloser deletes it.
struct NodePool {
    Node* nodes = nullptr; // the kept nodes, linked through their `parent`
    std::size_t count = 0;
    // Slots from behaviour_count up may still hold pointers already handed out, so they must not
    // be read or deleted.
    std::array<Behaviour*, kept_behaviours> behaviours{};
    std::size_t behaviour_count = 0;
    bool closed = false; // the thread is ending: nodes go back to the heap
};
thread_local NodePool node_pool; // trivially destructible, so still usable while the thread ends

// Frees what the thread kept. Elements dropped later in the thread's shutdown still work:
// take_node finds an empty list and allocates, while give_node and give_behaviour see closed and
// let the heap have theirs.
struct NodePoolCloser {
    ~NodePoolCloser() {
        NodePool& pool = node_pool;
        // Set before the first delete, so that nothing given back from here on is put into a pool
        // that is being drained.
        pool.closed = true;
        while (Node* node = pool.nodes) {
            // The link lies inside the node, so it is read before the node is deleted.
            pool.nodes = node->parent;
            delete node;
        }
        pool.count = 0;
        while (pool.behaviour_count > 0) delete pool.behaviours[--pool.behaviour_count];
    }
};
thread_local NodePoolCloser node_pool_closer;

// Pops the head of the kept nodes, or allocates when there is none. A kept node was emptied on its
// way in, so only the borrowed parent link has to be put right here. The handle count is still
// zero; the Element built on the node makes it one.
Node* take_node() {
    (void)&node_pool_closer; // constructed on the thread's first node, so it runs when the thread ends
    NodePool& pool = node_pool;
    if (!pool.nodes) return new Node;
    Node* node = pool.nodes;
    pool.nodes = node->parent;
    node->parent = nullptr;
    --pool.count;
    return node;
}

const Style default_style;
const TextStyle default_text_style;
// Copied whole into every node taken again.
static_assert(std::is_trivially_copyable_v<Style> && std::is_trivially_copyable_v<TextStyle>);

// A member added to Node or Behaviour must be emptied below; this fails to compile until the size
// is updated.
static_assert(sizeof(Node) == 832 && sizeof(Behaviour) == 464, "empty every member in `empty`");

// Clearing the vectors keeps their capacity but destroys the listeners in them, and with those
// whatever they captured. That can drop the last handle of some element and lead back into
// give_node.
void empty(Behaviour& acts) {
    acts.hover = nullptr;
    acts.press = nullptr;
    acts.focus = nullptr;
    acts.click.clear();
    acts.mouse_down.clear();
    acts.mouse_up.clear();
    acts.mouse_move.clear();
    acts.scroll.clear();
    acts.key_down.clear();
    acts.blocks_mouse = false;
    acts.focus_key.reset();
    acts.tab_index.reset();
    acts.tab_stop = false;
    acts.drag.reset();
    acts.drag_over.clear();
    acts.drop.clear();
    acts.animations.clear();
    acts.number.clear();
}

// Takes ownership: unless the behaviour is released into the array, the unique_ptr deletes it on
// return, which covers both a closed and a full pool.
void give_behaviour(std::unique_ptr<Behaviour> acts) noexcept {
    NodePool& pool = node_pool;
    if (pool.closed) return;
    // A listener may hold an element, and so give nodes and behaviours back meanwhile.
    empty(*acts);
    // Tested after the emptying, not before: behaviours given back meanwhile take slots too, and a
    // bound checked earlier could by now be passed.
    if (pool.behaviour_count < kept_behaviours) pool.behaviours[pool.behaviour_count++] = acts.release();
}

// Makes the node as `new Node` would, except for the buffers it keeps.
void empty(Node& node) {
    node.kind = NodeKind::Box;
    node.id.clear();
    node.label.clear();
    node.selected = false;
    node.role = Role::Automatic;
    node.value.clear();
    node.style = default_style;
    node.built.reset();
    node.text.clear();
    node.image.reset();
    node.prepaint = nullptr;
    node.paint = nullptr;
    node.children.clear(); // each child goes to the pool in turn
    node.deferred = false;
    // The move leaves the node without a behaviour, so the next user starts with none and one is
    // attached again only if a setter asks for it.
    if (node.behaviour) give_behaviour(std::move(node.behaviour));
    node.path.clear();
    node.text_style = default_text_style;
    node.frame = node.clip_bounds = {};
    node.clamped.clear();
    node.shaped.clear();
    node.scroll_max = 0;
    node.text_max = node.text_min = node.content_min = node.content_max = -1;
    node.layout = nullptr;
    node.items = {};
}

// Reached from Element::release once the handle count is zero, which is why emptying a node does
// not touch the count. Past the cap, or once the thread is closing, the node is deleted, and its
// members then drop the children in the ordinary way.
void give_node(Node* node) noexcept {
    NodePool& pool = node_pool;
    if (pool.closed || pool.count >= kept_nodes) {
        delete node;
        return;
    }
    // Must come before the linking. Clearing the children re-enters this function and changes
    // pool.nodes, so a link read earlier would lose the children just given back; and a node
    // already in the list could be taken while half emptied.
    empty(*node);
    node->parent = pool.nodes;
    pool.nodes = node;
    ++pool.count;
}

} // namespace

// The behaviour comes back already emptied by give_behaviour, with its buffers, and belongs to the
// caller.
std::unique_ptr<Behaviour> take_behaviour() {
    NodePool& pool = node_pool;
    if (pool.behaviour_count == 0) return std::make_unique<Behaviour>();
    return std::unique_ptr<Behaviour>(pool.behaviours[--pool.behaviour_count]);
}

const std::string FontFamily::none;

// Interns the name: equal names end up with the same pointer. Holding a pointer instead of a
// string is also what lets a family sit in a trivially copyable style.
FontFamily::FontFamily(std::string_view name) {
    if (name.empty()) return;
    // Never freed, so that a family outlives every style, whichever thread ends last.
    static std::mutex lock;
    // A forward_list never moves its strings when another is added, so the pointers already given
    // out stay valid. A vector would break them.
    static auto& names = *new std::forward_list<std::string>;
    std::lock_guard hold(lock);
    auto known = std::find(names.begin(), names.end(), name);
    m_name = known != names.end() ? &*known : &names.emplace_front(name);
}

namespace {

// The direction is written over the default style, so each factory states its own; flex_row and
// flex_column can still change it.
Element make(NodeKind kind, Direction direction) {
    Node* node = take_node();
    node->kind = kind;
    node->style.direction = direction;
    return Element(*node);
}

} // namespace

Element box() { return make(NodeKind::Box, Direction::Column); }
Element row() { return make(NodeKind::Box, Direction::Row); }
Element column() { return make(NodeKind::Box, Direction::Column); }

Element text(std::string content) {
    auto element = make(NodeKind::Text, Direction::Row);
    element.node().text = std::move(content);
    return element;
}

Element canvas(PaintStep paint) { return canvas(nullptr, std::move(paint)); }

Element canvas(PrepaintStep prepaint, PaintStep paint) {
    auto element = make(NodeKind::Canvas, Direction::Row);
    element.node().prepaint = std::move(prepaint);
    element.node().paint = std::move(paint);
    return element;
}

Element image(Image picture) {
    auto element = make(NodeKind::Image, Direction::Row);
    element.node().image = std::move(picture);
    return element;
}

// Marks the shared node itself, so other handles to the same element see it as deferred too.
Element deferred(Element element) {
    element.node().deferred = true;
    return element;
}

// Copies share one node and do not duplicate it: a setter called through one handle shows through
// all of them.
Element::Element(Node& node) : m_node(&node) { ++node.handles; }
Element::Element(const Element& other) : m_node(other.m_node) {
    if (m_node) ++m_node->handles;
}
// Needs a non-null m_node and leaves it pointing at the node given back, so the handle must not be
// used again until it is assigned. The node joins the pool of the thread that drops it, which need
// not be the one that made it.
void Element::release() noexcept {
    if (--m_node->handles == 0) give_node(m_node);
}

// The setters, one a line where one statement sets the field: the block reads as a table.
// clang-format off
Element& Element::id(std::string value) { m_node->id = std::move(value); return *this; }
Element& Element::id(std::string_view name, std::size_t index) {
    // Written into the buffer the node keeps: the rows of a long list allocate nothing for it.
    std::array<char, 20> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), index).ptr;
    m_node->id.assign(name).append(1, '-').append(digits.data(), end);
    return *this;
}
Element& Element::label(std::string value) { m_node->label = std::move(value); return *this; }
Element& Element::selected(bool value) { m_node->selected = value; return *this; }
Element& Element::role(Role value) { m_node->role = value; return *this; }
Element& Element::value(std::string text) { m_node->value = std::move(text); return *this; }
// Stored in the behaviour, unlike value, so setting it gives the node a behaviour even when it has
// no listener.
Element& Element::number(std::string plain) { m_node->behave().number = std::move(plain); return *this; }

Element& Element::flex_row() { m_node->style.direction = Direction::Row; return *this; }
Element& Element::flex_column() { m_node->style.direction = Direction::Column; return *this; }
Element& Element::gap(float value) { m_node->style.gap = value; return *this; }
Element& Element::padding(float all) { return padding(all, all, all, all); }
// The order is top, right, bottom, left: padding(4, 8) gives 4 above and below, 8 on either side.
Element& Element::padding(float vertical, float horizontal) { return padding(vertical, horizontal, vertical, horizontal); }
Element& Element::padding(float top, float right, float bottom, float left) {
    m_node->style.padding = {top, right, bottom, left};
    return *this;
}
Element& Element::padding_top(float v) { m_node->style.padding.top = v; return *this; }
Element& Element::padding_right(float v) { m_node->style.padding.right = v; return *this; }
Element& Element::padding_bottom(float v) { m_node->style.padding.bottom = v; return *this; }
Element& Element::padding_left(float v) { m_node->style.padding.left = v; return *this; }
Element& Element::margin(float all) { return margin(all, all, all, all); }
Element& Element::margin(float top, float right, float bottom, float left) {
    m_node->style.margin = {top, right, bottom, left};
    return *this;
}
Element& Element::width(Length v) { m_node->style.width = v; return *this; }
Element& Element::height(Length v) { m_node->style.height = v; return *this; }
Element& Element::min_width(Length v) { m_node->style.min_width = v; return *this; }
Element& Element::min_height(Length v) { m_node->style.min_height = v; return *this; }
Element& Element::max_width(Length v) { m_node->style.max_width = v; return *this; }
Element& Element::max_height(Length v) { m_node->style.max_height = v; return *this; }
Element& Element::basis(Length v) { m_node->style.basis = v; return *this; }
Element& Element::grow(float v) { m_node->style.grow = v; return *this; }
Element& Element::shrink(float v) { m_node->style.shrink = v; return *this; }
// With a zero basis, flexbox shares out the whole length and not just what the contents leave: two
// such siblings in 300 get 150 each, if no minimum or maximum intervenes.
Element& Element::flex_1() {
    m_node->style.grow = 1;
    m_node->style.shrink = 1;
    m_node->style.basis = relative(0);
    return *this;
}
Element& Element::items(Align v) { m_node->style.align_items = v; return *this; }
Element& Element::self_align(Align v) { m_node->style.align_self = v; return *this; }
Element& Element::justify(Justify v) { m_node->style.justify = v; return *this; }
Element& Element::absolute() { m_node->style.position = Position::Absolute; return *this; }
Element& Element::left(Length v) { m_node->style.left = v; return *this; }
Element& Element::top(Length v) { m_node->style.top = v; return *this; }
Element& Element::right(Length v) { m_node->style.right = v; return *this; }
Element& Element::bottom(Length v) { m_node->style.bottom = v; return *this; }
// Sets the four offsets only; the position changes through absolute().
Element& Element::inset(Length v) { return left(v).top(v).right(v).bottom(v); }
Element& Element::clip() { m_node->style.clip = true; return *this; }
// Scrolling turns clipping on as well, since scrolled content would otherwise show outside the
// box.
Element& Element::scroll_y() {
    m_node->style.clip = true;
    m_node->style.scroll_y = true;
    return *this;
}

Element& Element::background(Color v) { m_node->style.background = v; return *this; }
Element& Element::border(float width, Color v) { return border(Edges{width, width, width, width}, v); }
Element& Element::border(Edges widths, Color v) {
    m_node->style.border_width = widths;
    m_node->style.border_color = v;
    return *this;
}
Element& Element::radius(float v) { return radius(Corners{v, v, v, v}); }
Element& Element::radius(Corners v) { m_node->style.radius = v; return *this; }
Element& Element::opacity(float v) { m_node->style.opacity = v; return *this; }
Element& Element::shadow(Shadow v) { m_node->style.shadow = v; return *this; }
Element& Element::cursor(Cursor v) { m_node->style.cursor = v; return *this; }

Element& Element::font(std::string family) { m_node->style.font_family = FontFamily(family); return *this; }
Element& Element::size(float v) { m_node->style.font_size = v; return *this; }
Element& Element::weight(int v) { m_node->style.font_weight = v; return *this; }
Element& Element::line_height(float v) { m_node->style.line_height = v; return *this; }
Element& Element::color(Color v) { m_node->style.color = v; return *this; }
Element& Element::tabular(bool v) { m_node->style.tabular = v; return *this; }
Element& Element::wrap() { m_node->style.white_space = WhiteSpace::Normal; return *this; }
Element& Element::truncate() { m_node->style.truncate = true; return *this; }
Element& Element::line_clamp(int lines) { m_node->style.line_clamp = lines; return *this; }
Element& Element::text_align(TextAlign v) { m_node->style.text_align = v; return *this; }

// The three state looks hold one function each, so a second call replaces the first. The listeners
// below are appended, and several can sit on one element.
Element& Element::hover(StyleOverride f) { m_node->behave().hover = std::move(f); return *this; }
Element& Element::pressed(StyleOverride f) { m_node->behave().press = std::move(f); return *this; }
Element& Element::focused(StyleOverride f) { m_node->behave().focus = std::move(f); return *this; }

Element& Element::on_click(ClickListener f) { m_node->behave().click.push_back(std::move(f)); return *this; }
Element& Element::on_mouse_down(MouseButton b, MouseListener f) {
    m_node->behave().mouse_down.push_back({b, std::move(f)});
    return *this;
}
Element& Element::on_mouse_up(MouseButton b, MouseListener f) {
    m_node->behave().mouse_up.push_back({b, std::move(f)});
    return *this;
}
Element& Element::on_mouse_move(MoveListener f) { m_node->behave().mouse_move.push_back(std::move(f)); return *this; }
Element& Element::on_scroll(ScrollListener f) { m_node->behave().scroll.push_back(std::move(f)); return *this; }
Element& Element::on_key_down(KeyListener f) { m_node->behave().key_down.push_back(std::move(f)); return *this; }
Element& Element::block_mouse() { m_node->behave().blocks_mouse = true; return *this; }

// Keeps the handle's key, not the handle, and does not make the element a tab stop.
Element& Element::track_focus(const FocusHandle& handle) { m_node->behave().focus_key = handle.key(); return *this; }
Element& Element::focusable() {
    Behaviour& b = m_node->behave();
    b.tab_stop = true;
    // An index chosen earlier survives: tab_index(3).focusable() and focusable().tab_index(3) both
    // end with 3.
    if (!b.tab_index) b.tab_index = 0;
    return *this;
}
Element& Element::tab_index(int v) { m_node->behave().tab_index = v; return *this; }
Element& Element::tab_stop(bool v) { m_node->behave().tab_stop = v; return *this; }
// clang-format on

Element& Element::drag_any(std::any value, std::function<Element(const std::any&)> preview) {
    // An element has one drag source, the last one set, while drag_over and drop collect an entry
    // per call. Those entries carry a type because their functions see just a std::any.
    m_node->behave().drag = DragSource{std::move(value), std::move(preview)};
    return *this;
}
Element& Element::drag_over_any(std::type_index type, std::function<void(Style&, const std::any&)> f) {
    m_node->behave().drag_over.push_back({type, std::move(f)});
    return *this;
}
Element& Element::drop_any(std::type_index type, std::function<void(const std::any&, Window&)> f) {
    m_node->behave().drop.push_back({type, std::move(f)});
    return *this;
}

// The child's parent is not set here. An element must not be placed under itself: the cycle of
// handles would keep the count from ever reaching zero.
Element& Element::child(Element element) {
    // Room for a few at once: most containers hold two to four children.
    if (m_node->children.empty()) m_node->children.reserve(4);
    m_node->children.push_back(std::move(element));
    return *this;
}
Element& Element::child_text(std::string content) { return child(text(std::move(content))); }

Element& Element::animate(std::string animation_id, Animation animation, std::function<void(Element&, float)> step) {
    m_node->behave().animations.push_back({std::move(animation_id), animation, std::move(step)});
    return *this;
}

// Starts from the parent's values and replaces those this style sets. With a parent of size 14 and
// weight 400, a style setting only weight 700 gives size 14, weight 700. The tests ask whether a
// field is set, not what it holds, so tabular(false) does override a parent's true.
TextStyle Style::inherit(const TextStyle& parent) const {
    TextStyle t = parent;
    if (font_family) t.family = *font_family;
    if (font_size) t.size = *font_size;
    if (line_height) t.line_height = *line_height;
    if (font_weight) t.weight = *font_weight;
    if (color) t.color = *color;
    if (tabular) t.tabular = *tabular;
    if (truncate) t.truncate = *truncate;
    if (white_space) t.white_space = *white_space;
    if (text_align) t.align = *text_align;
    if (line_clamp) t.line_clamp = *line_clamp;
    return t;
}

// Takes the inner edge on each side. From (0, 0) to (100, 100) against (50, 80) to (150, 180)
// leaves origin (50, 80), size 50 by 20. Rectangles that do not meet would give a negative size,
// so it is held at zero; the origin is then still the larger left and top.
Bounds Bounds::intersect(const Bounds& other) const {
    float l = std::max(left(), other.left()), t = std::max(top(), other.top());
    float r = std::min(right(), other.right()), b = std::min(bottom(), other.bottom());
    return {{l, t}, {std::max(0.f, r - l), std::max(0.f, b - t)}};
}

float linear(float t) { return t; }
// Fast at first, then settling: halfway, u is 0.5 and the result 1 - 0.03125 = 0.96875. It gives 0
// at 0 and 1 at 1, and does not clamp a t outside that range.
float ease_out_quint(float t) {
    float u = 1 - t;
    return 1 - u * u * u * u * u;
}

} // namespace ui
