// Single-line flex layout as CSS flexbox does it, with box-sizing: border-box everywhere.
// Widths are settled from the top down (a width the parent leaves open is the fit-content
// width of the room it gives); heights come from the content unless something fixes them.
#include "platform/ui/layout.h"
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <utility>
#include "platform/ui/text_engine.h"

namespace ui {

namespace {

using Maybe = std::optional<float>;
constexpr float unbounded = std::numeric_limits<float>::infinity();

struct Known {
    Maybe width, height;
};

// What a parent asks of one child's layout.
struct Ask {
    Known size;                   // border-box sizes the parent has settled
    Known available;              // room a width left open may fill
    Known base;                   // what the child's percentages resolve against; empty: indefinite
    bool definite_height = false; // a settled height counts as definite for the child's children
    bool content_height = false;  // the height of the content alone: own height, min and max ignored
};

Maybe resolve(const Length& length, Maybe base) {
    switch (length.unit) {
    case Length::Unit::Points: return length.value;
    case Length::Unit::Relative: return base ? Maybe(length.value * *base) : std::nullopt;
    case Length::Unit::Auto: return std::nullopt;
    }
    return std::nullopt;
}

Maybe resolve(const std::optional<Length>& length, Maybe base) {
    return length ? resolve(*length, base) : std::nullopt;
}

// A border-box size within min and max (the minimum wins), never below padding plus border.
float clamp_box(float value, Maybe min, Maybe max, float floor) {
    if (max) value = std::min(value, *max);
    if (min) value = std::max(value, *min);
    return std::max(value, floor);
}

struct Axes {
    bool row;
    float main(Size s) const { return row ? s.width : s.height; }
    float cross(Size s) const { return row ? s.height : s.width; }
    Size size(float main, float cross) const { return row ? Size{main, cross} : Size{cross, main}; }
    Point point(float main, float cross) const { return row ? Point{main, cross} : Point{cross, main}; }
    float main_start(const Edges& e) const { return row ? e.left : e.top; }
    float main_sum(const Edges& e) const { return row ? e.left + e.right : e.top + e.bottom; }
    float cross_start(const Edges& e) const { return row ? e.top : e.left; }
    float cross_sum(const Edges& e) const { return row ? e.top + e.bottom : e.left + e.right; }
    const Length& main_length(const Style& s) const { return row ? s.width : s.height; }
    const Length& cross_length(const Style& s) const { return row ? s.height : s.width; }
    const Length& main_min(const Style& s) const { return row ? s.min_width : s.min_height; }
    const Length& main_max(const Style& s) const { return row ? s.max_width : s.max_height; }
    const Length& cross_min(const Style& s) const { return row ? s.min_height : s.min_width; }
    const Length& cross_max(const Style& s) const { return row ? s.max_height : s.max_width; }
    Maybe main(Known k) const { return row ? k.width : k.height; }
    Maybe cross(Known k) const { return row ? k.height : k.width; }
    Known known(const Maybe& main, const Maybe& cross) const { return row ? Known{main, cross} : Known{cross, main}; }
};

Edges inner_edges(const Style& s) {
    return {s.padding.top + s.border_width.top, s.padding.right + s.border_width.right,
            s.padding.bottom + s.border_width.bottom, s.padding.left + s.border_width.left};
}

float inner_width(const Style& s) {
    return s.padding.left + s.padding.right + s.border_width.left + s.border_width.right;
}
float inner_height(const Style& s) {
    return s.padding.top + s.padding.bottom + s.border_width.top + s.border_width.bottom;
}

Size compute(Node& node, const Ask& ask, bool perform);

bool is_relative(const Length& length) { return length.unit == Length::Unit::Relative; }

// The constraints a layout depends on, packed.
struct Key {
    std::array<float, 5> asked; // the constraints' sizes, 0 where one was not given
    std::uint8_t given;         // which were given, and the constraints' flags
    friend bool operator==(const Key&, const Key&) = default;
};

struct Measured {
    Key key;
    Size size;
};

// How a placed box placed one child: the child's frame within it and what the child's
// percentages resolved against.
struct ChildPlacing {
    Bounds frame;
    Key key; // of the child at that frame
    Known base;
    bool definite_height;
    std::uint32_t index; // in the box's children
};

} // namespace

// A node's layouts by constraints, shared by every node of the same content in the window's
// recent trees: the last placing with the child frames and text lines it gave, and sizes
// measured. What copying a placing reads fills the first 64 bytes.
struct LayoutEntry {
    std::vector<ChildPlacing> children;
    std::uint32_t pass = 0; // the last layout that used it
    bool placed = false;
    std::uint8_t measured_count = 0, measured_next = 0;
    Measured placing;
    std::vector<ShapedLine> shaped;
    std::array<Measured, 6> measured;

    void clear() {
        placed = false;
        measured_count = measured_next = 0;
        children.clear();
        shaped.clear();
    }
};

// The entries by hash, in one open-addressed table. The entries live in chunks that never move,
// so that nodes can point at them during a layout; forgotten ones are taken again.
struct LayoutCache::Table {
    struct Slot {
        std::uint64_t hash = 0; // 0: empty; no entry has hash 0
        LayoutEntry* entry = nullptr;
    };
    std::vector<Slot> slots; // a power of two long, at most half full
    std::size_t count = 0;
    static constexpr std::size_t chunk = 256;
    std::vector<std::unique_ptr<LayoutEntry[]>> chunks;
    std::size_t made = 0; // entries handed out of the chunks
    std::vector<LayoutEntry*> spare;
    std::uint32_t pass = 0; // counts layouts, wrapping around
    std::string family;     // the last text family hashed, and its hash
    std::uint64_t family_hash = std::hash<std::string>{}(family);

    LayoutEntry& find(std::uint64_t hash) {
        if (2 * (count + 1) > slots.size()) rehash(std::max<std::size_t>(1024, 2 * slots.size()));
        for (std::size_t mask = slots.size() - 1, at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots[at];
            if (slot.hash == hash) return *slot.entry;
            if (slot.hash == 0) {
                slot = {hash, take()};
                ++count;
                return *slot.entry;
            }
        }
    }

    // Forgets the entries that the last so many layouts did not use.
    void forget_unused_for(std::uint32_t passes) {
        std::size_t before = count;
        for (Slot& slot : slots)
            if (slot.hash && std::uint32_t(pass - slot.entry->pass) > passes) {
                slot.entry->clear();
                spare.push_back(slot.entry);
                slot = {};
                --count;
            }
        if (count < before) rehash(slots.size()); // a probe sequence must not meet an emptied slot
    }

private:
    LayoutEntry* take() {
        if (!spare.empty()) {
            LayoutEntry* entry = spare.back();
            spare.pop_back();
            return entry;
        }
        if (made % chunk == 0) chunks.push_back(std::make_unique<LayoutEntry[]>(chunk));
        return &chunks.back()[made++ % chunk];
    }

    void rehash(std::size_t size) {
        std::vector<Slot> old = std::exchange(slots, std::vector<Slot>(size));
        for (const Slot& slot : old)
            if (slot.hash)
                for (std::size_t mask = size - 1, at = slot.hash & mask;; at = (at + 1) & mask)
                    if (slots[at].hash == 0) {
                        slots[at] = slot;
                        break;
                    }
    }
};

LayoutCache::LayoutCache() : table(std::make_unique<Table>()) {}
LayoutCache::~LayoutCache() = default;

namespace {

// What the node's layout never reads of an ask is left out of its key, so that asks differing
// only there share one layout: the room left for the height, the room for the width once the
// width is settled, whether a height is definite when none is asked for, and bases that no
// percentage of the node's own sizes refers to.
Key key_of(const Node& node, const Ask& a) {
    const Style& s = node.style;
    bool width_open = !a.size.width && !resolve(s.width, a.base.width) && node.kind != NodeKind::Canvas &&
                      node.kind != NodeKind::Image;
    bool width_base = is_relative(s.width) || is_relative(s.min_width) || is_relative(s.max_width);
    bool height_base = is_relative(s.height) || is_relative(s.min_height) || is_relative(s.max_height);
    std::array<Maybe, 5> asked{a.size.width, a.size.height, width_open ? a.available.width : std::nullopt,
                               width_base ? a.base.width : std::nullopt, height_base ? a.base.height : std::nullopt};
    Key key{{}, 0};
    for (std::size_t i = 0; i < asked.size(); ++i)
        if (asked[i]) {
            key.asked[i] = *asked[i];
            key.given |= std::uint8_t(1u << i);
        }
    if (a.size.height && a.definite_height) key.given |= 1u << 5;
    if (a.content_height) key.given |= 1u << 6;
    return key;
}

Size measure(Node& node, const Ask& ask) {
    LayoutEntry& entry = *node.layout;
    Key key = key_of(node, ask);
    for (std::size_t i = 0; i < entry.measured_count; ++i)
        if (entry.measured[i].key == key) return entry.measured[i].size;
    Size size = compute(node, ask, false);
    entry.measured[entry.measured_next] = {key, size};
    entry.measured_next = std::uint8_t((entry.measured_next + 1) % entry.measured.size());
    entry.measured_count = std::uint8_t(std::min<std::size_t>(entry.measured_count + 1, entry.measured.size()));
    return size;
}

// What a box asks of a child it places: the size it settled, nothing left open.
Ask placing_ask(Size size, Known base, bool definite_height) {
    return {Known{size.width, size.height}, Known{size.width, size.height}, base, definite_height};
}

// Lays the node's subtree out at the size its parent settled (the ask, packed in the key). The
// placing its content last had under the same key is copied instead when there is one: its size,
// its children's frames (each child then placed the same way) and its text lines.
Size place(Node& node, const Ask& ask, const Key& key);

// Copies a placing of the node's content: its text lines and its children's frames, each child
// then placed by copying its own placing too when it has one under the same key.
void copy_placing(Node& node, const LayoutEntry& entry) {
    if (node.kind == NodeKind::Text) node.shaped = entry.shaped;
    for (const ChildPlacing& p : entry.children) {
        Node& child = node.children[p.index].node();
        const LayoutEntry& own = *child.layout;
        if (own.placed && own.placing.key == p.key) copy_placing(child, own);
        else place(child, placing_ask(p.frame.size, p.base, p.definite_height), p.key);
        child.frame = p.frame;
    }
}

Size place(Node& node, const Ask& ask, const Key& key) {
    LayoutEntry& entry = *node.layout;
    if (entry.placed && entry.placing.key == key) {
        copy_placing(node, entry);
        return entry.placing.size;
    }
    entry.placed = false;
    entry.children.clear();
    Size placed = compute(node, ask, true);
    entry.placing = {key, placed};
    if (node.kind == NodeKind::Text) entry.shaped = node.shaped;
    entry.placed = true;
    return placed;
}

// Places one child of a box being placed, and notes how for the box's entry.
void place_child(Node& node, std::uint32_t index, Bounds frame, Known base, bool definite_height) {
    Node& child = node.children[index].node();
    Ask ask = placing_ask(frame.size, base, definite_height);
    Key key = key_of(child, ask);
    place(child, ask, key);
    child.frame = frame;
    node.layout->children.push_back({frame, key, base, definite_height, index});
}

// Until a text is placed, `shaped` holds the whole text as one line: its width is the text's
// max-content width, and it is the line painted when the text fits.
float text_max(Node& node) {
    if (node.text_max < 0) {
        node.shaped.assign(1, shape_line(node.shown_text(), node.text_style));
        node.text_max = node.shaped.front().width();
    }
    return node.text_max;
}

float text_min(Node& node) {
    if (node.text_min < 0) {
        const TextStyle& t = node.text_style;
        // A text that neither wraps nor is cut is as narrow as it is wide.
        bool whole = !t.truncate && t.white_space == WhiteSpace::NoWrap;
        node.text_min = whole ? text_max(node) : text_engine::min_width(node.shown_text(), t);
    }
    return node.text_min;
}

// Intrinsic widths

enum class Content : std::uint8_t { Min, Max };

float content_width(Node& node, Content which);

// The width an element asks of its parent when the parent sizes itself to its content, margins
// included. Percentages of that parent would be circular here, so they count as auto.
float width_contribution(Node& node, Content which) {
    const Style& s = node.style;
    float width = s.width.unit == Length::Unit::Points ? s.width.value : content_width(node, which);
    Maybe min = s.min_width.unit == Length::Unit::Points ? Maybe(s.min_width.value) : std::nullopt;
    Maybe max = s.max_width.unit == Length::Unit::Points ? Maybe(s.max_width.value) : std::nullopt;
    return clamp_box(width, min, max, inner_width(s)) + s.margin.left + s.margin.right;
}

float column_content_width(Node& node, Content which) {
    float widest = 0;
    for (auto& child : node.children)
        if (Node& c = child.node(); c.style.position != Position::Absolute)
            widest = std::max(widest, width_contribution(c, which));
    return widest;
}

// A row's content width adds up its items' contributions; an item that cannot grow asks for no
// more than its flex basis, one that cannot shrink for no less.
float row_content_width(Node& node, Content which) {
    float total = 0;
    std::size_t count = 0;
    for (auto& child : node.children) {
        Node& c = child.node();
        const Style& cs = c.style;
        if (cs.position == Position::Absolute) continue;
        float pad = inner_width(cs);
        Maybe base = cs.basis.unit == Length::Unit::Points ? Maybe(cs.basis.value) : std::nullopt;
        if (!base && cs.width.unit == Length::Unit::Points) base = cs.width.value;
        float flex_base = std::max(base ? *base : content_width(c, Content::Max), pad);
        float contribution = cs.width.unit == Length::Unit::Points ? cs.width.value : content_width(c, which);
        if (cs.grow == 0) contribution = std::min(contribution, flex_base);
        if (cs.shrink == 0) contribution = std::max(contribution, flex_base);
        Maybe min = cs.min_width.unit == Length::Unit::Points ? Maybe(cs.min_width.value) : std::nullopt;
        Maybe max = cs.max_width.unit == Length::Unit::Points ? Maybe(cs.max_width.value) : std::nullopt;
        if (cs.min_width.is_auto() && !cs.clip) {
            float automatic = content_width(c, Content::Min);
            if (cs.width.unit == Length::Unit::Points) automatic = std::min(automatic, cs.width.value);
            if (max) automatic = std::min(automatic, *max);
            min = automatic;
        }
        total += clamp_box(contribution, min, max, pad) + cs.margin.left + cs.margin.right;
        ++count;
    }
    if (count > 1) total += node.style.gap * float(count - 1);
    return total;
}

// The narrowest (min-content) or widest (max-content) border-box width the content lays out in.
float content_width(Node& node, Content which) {
    float& cached = which == Content::Min ? node.content_min : node.content_max;
    if (cached >= 0) return cached;
    const Style& s = node.style;
    float content = 0;
    switch (node.kind) {
    case NodeKind::Text: content = which == Content::Min ? text_min(node) : text_max(node); break;
    case NodeKind::Image: content = node.image ? node.image->natural_size().width : 0; break;
    case NodeKind::Canvas: break;
    case NodeKind::Box:
        content = s.direction == Direction::Row ? row_content_width(node, which) : column_content_width(node, which);
        break;
    }
    return cached = content + inner_width(s);
}

// Leaves

Size leaf(Node& node, Known own, Known available, bool perform) {
    const Style& s = node.style;
    float pad_x = inner_width(s), pad_y = inner_height(s);
    float width = 0, height = 0;
    if (node.kind == NodeKind::Text) {
        const TextStyle& t = node.text_style;
        float natural = text_max(node);
        if (own.width) {
            width = *own.width;
        } else {
            float content = natural;
            if (t.white_space == WhiteSpace::Normal && available.width)
                content = std::min(content, std::max(text_min(node), *available.width - pad_x));
            width = content + pad_x;
        }
        float room = std::max(0.f, width - pad_x);
        std::size_t count = 1;
        if (natural > room + 0.01f) {
            auto lines = text_engine::lines(node.shown_text(), t, room);
            count = std::max<std::size_t>(1, lines.size());
            if (perform) {
                node.shaped.clear();
                for (const auto& line : lines) node.shaped.push_back(shape_line(line, t));
            }
        }
        height = own.height ? *own.height : float(count) * t.line_height + pad_y;
    } else {
        Size natural = node.image ? node.image->natural_size() : Size{};
        width = own.width ? *own.width : natural.width + pad_x;
        height = own.height ? *own.height : natural.height + pad_y;
    }
    return {width, height};
}

// Flex items

struct Item {
    Node* node;
    Align align;
    float margin_main, margin_cross, margin_main_start, margin_cross_start;
    float pad_main; // the item's padding plus border along the main axis
    float basis, hypothetical, min, max;
    float target = 0, cross = 0, violation = 0;
    bool frozen = false;
    bool stretched = false;      // takes the line's cross size
    bool cross_settled = false;  // cross size known before the main sizes are resolved
    bool definite_basis = false; // the basis came from a length, not from the content
    std::uint32_t index = 0;     // in the container's children
};

// Every container builds its list of items in each pass, nested as deep as the tree. The lists
// are kept, one per depth, so that a frame allocates none once the first has sized them.
class ItemList {
public:
    ItemList() : m_items(taken()) { m_items.clear(); }
    ~ItemList() { --depth(); }
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    std::vector<Item>& operator*() { return m_items; }

private:
    static std::size_t& depth() {
        thread_local std::size_t d = 0;
        return d;
    }
    static std::vector<Item>& taken() {
        thread_local std::deque<std::vector<Item>> lists; // a deque keeps each list in place as it grows
        std::size_t& d = depth();
        if (d == lists.size()) lists.emplace_back();
        return lists[d++];
    }
    std::vector<Item>& m_items;
};

// The items each box's measurement built this frame (Node::Items says where), for its placing.
std::vector<Item>& kept_items() {
    thread_local std::vector<Item> items;
    return items;
}

// The main size of an item's content: max-content along a row, the laid-out height down a column.
float content_main(Item& it, const Axes& ax, const Ask& child, Content which) {
    Node& c = *it.node;
    if (!ax.row) {
        Ask content = child;
        content.size.height = std::nullopt;
        content.content_height = true;
        return measure(c, content).height;
    }
    if (c.kind == NodeKind::Text && which == Content::Max) return measure(c, child).width;
    return content_width(c, which);
}

// The automatic minimum main size of an item whose min-width/height is auto: what its content
// cannot go below, capped by its own fixed main size and maximum. Clipped items have none.
float automatic_min(Item& it, const Axes& ax, const Ask& child, Maybe main_base) {
    const Style& s = it.node->style;
    if (s.clip) return 0;
    float content;
    if (it.node->kind == NodeKind::Text)
        content = ax.row ? content_width(*it.node, Content::Min) : it.node->text_style.line_height + inner_height(s);
    else content = content_main(it, ax, child, Content::Min);
    if (auto max = resolve(ax.main_max(s), main_base)) content = std::min(content, *max);
    if (auto specified = resolve(ax.main_length(s), main_base)) content = std::min(content, *specified);
    return content;
}

// Grows or shrinks the items to fill the line, freezing those that hit their min or max.
void resolve_flexible(std::vector<Item>& items, float container_main, float gaps) {
    float hypothetical_sum = gaps;
    for (const auto& it : items) hypothetical_sum += it.hypothetical + it.margin_main;
    bool growing = hypothetical_sum < container_main;
    auto factor = [&](const Item& it) { return growing ? it.node->style.grow : it.node->style.shrink; };
    for (auto& it : items) {
        it.target = it.hypothetical;
        it.frozen =
            factor(it) == 0 || (growing && it.basis > it.hypothetical) || (!growing && it.basis < it.hypothetical);
    }
    auto free_space = [&] {
        float used = gaps;
        for (const auto& it : items) used += (it.frozen ? it.target : it.basis) + it.margin_main;
        return container_main - used;
    };
    float initial_free = free_space();
    while (std::any_of(items.begin(), items.end(), [](const Item& it) { return !it.frozen; })) {
        float free = free_space(), factors = 0, scaled = 0;
        for (const auto& it : items) {
            if (it.frozen) continue;
            factors += factor(it);
            scaled += it.node->style.shrink * (it.basis - it.pad_main);
        }
        // Factors summing below 1 take only that fraction of the free space.
        if (factors < 1 && std::abs(initial_free * factors) < std::abs(free)) free = initial_free * factors;
        float violation = 0;
        for (auto& it : items) {
            if (it.frozen) continue;
            float target = it.basis;
            if (growing && factors > 0) target += free * it.node->style.grow / factors;
            else if (!growing && scaled > 0) target += free * it.node->style.shrink * (it.basis - it.pad_main) / scaled;
            float clamped = clamp_box(target, it.min, it.max, it.pad_main);
            it.violation = clamped - target;
            violation += it.violation;
            it.target = clamped;
        }
        for (auto& it : items) {
            if (it.frozen) continue;
            if (violation == 0 || (violation > 0 && it.violation > 0) || (violation < 0 && it.violation < 0))
                it.frozen = true;
        }
    }
}

// Where the first item starts and the space added between items, for the free space left.
std::pair<float, float> justify(Justify justify, float free, std::size_t count) {
    switch (justify) {
    case Justify::Start: return {0, 0};
    case Justify::Center: return {free / 2, 0};
    case Justify::End: return {free, 0};
    case Justify::SpaceBetween:
        if (count < 2 || free < 0) return {0, 0};
        return {0, free / float(count - 1)};
    // Spread alignments fall back to a safe centre: centred, but never overflowing at the start.
    case Justify::SpaceAround:
        if (free < 0) return {0, 0};
        if (count < 2) return {free / 2, 0};
        return {free / float(count) / 2, free / float(count)};
    case Justify::SpaceEvenly:
        if (free < 0) return {0, 0};
        if (count < 2) return {free / 2, 0};
        return {free / float(count + 1), free / float(count + 1)};
    }
    return {0, 0};
}

// Where an absolutely placed element without insets sits along the main axis, as the only item:
// spread alignments place one item at the start (between) or at the centre, overflowing or not.
float static_offset(Justify justify, float free) {
    switch (justify) {
    case Justify::Start:
    case Justify::SpaceBetween: return 0;
    case Justify::Center:
    case Justify::SpaceAround:
    case Justify::SpaceEvenly: return free / 2;
    case Justify::End: return free;
    }
    return 0;
}

float align_offset(Align align, float room) {
    switch (align) {
    case Align::Center: return room / 2;
    case Align::End: return room;
    default: return 0;
    }
}

// Flex containers

// What a box's measurement learns of each in-flow child along both axes, before the line is
// flexed. It depends on the box's inner width and, where some child's sizes refer to it (the
// return value), on the height the children's percentages resolve against.
bool build_items(Node& node, const Axes& ax, Known inside, Known child_base, std::vector<Item>& items) {
    const Style& s = node.style;
    Maybe inner_cross = ax.cross(inside);
    Maybe main_base = ax.main(child_base), cross_base = ax.cross(child_base);
    items.reserve(node.children.size());
    bool reads_height = false;
    for (std::uint32_t index = 0; index < node.children.size(); ++index) {
        Node& c = node.children[index].node();
        const Style& cs = c.style;
        if (cs.position == Position::Absolute) continue;
        reads_height = reads_height || is_relative(cs.height) || is_relative(cs.min_height) ||
                       is_relative(cs.max_height) || (!ax.row && is_relative(cs.basis));
        Item it{&c,
                cs.align_self.value_or(s.align_items),
                ax.main_sum(cs.margin),
                ax.cross_sum(cs.margin),
                ax.main_start(cs.margin),
                ax.cross_start(cs.margin),
                ax.row ? inner_width(cs) : inner_height(cs),
                0,
                0,
                0,
                unbounded};
        float pad_cross_item = ax.row ? inner_height(cs) : inner_width(cs);
        Maybe cross_min = resolve(ax.cross_min(cs), cross_base), cross_max = resolve(ax.cross_max(cs), cross_base);
        Maybe child_cross = resolve(ax.cross_length(cs), cross_base);
        it.stretched = it.align == Align::Stretch && ax.cross_length(cs).is_auto();
        if (child_cross) {
            it.cross = clamp_box(*child_cross, cross_min, cross_max, pad_cross_item);
            it.cross_settled = true;
        } else if (it.stretched && !ax.row) {
            it.cross = clamp_box(*inner_cross - it.margin_cross, cross_min, cross_max, pad_cross_item);
            it.cross_settled = true;
        }
        // A column's items fit the column's width; a row's items are measured at their max-content width.
        Ask measured{ax.known(std::nullopt, it.cross_settled ? Maybe(it.cross) : std::nullopt),
                     Known{ax.row ? std::nullopt : Maybe(std::max(0.f, inside.width.value_or(0) - it.margin_cross)),
                           std::nullopt},
                     child_base, ax.row && it.cross_settled};
        if (ax.row && c.kind == NodeKind::Text)
            measured.available.width = std::max(0.f, *inside.width - it.margin_main);
        // A percentage basis of an indefinite line sizes the item by its content.
        Maybe basis = resolve(cs.basis, main_base);
        if (!basis && cs.basis.is_auto()) basis = resolve(ax.main_length(cs), main_base);
        it.definite_basis = basis.has_value();
        if (!basis) basis = content_main(it, ax, measured, Content::Max);
        it.basis = std::max(*basis, it.pad_main);
        Maybe min = resolve(ax.main_min(cs), main_base);
        it.min = min ? *min : ax.main_min(cs).is_auto() ? automatic_min(it, ax, measured, main_base) : 0;
        it.max = resolve(ax.main_max(cs), main_base).value_or(unbounded);
        it.hypothetical = clamp_box(it.basis, it.min, it.max, it.pad_main);
        it.index = index;
        items.push_back(it);
    }
    return reads_height;
}

void place_absolute(Node& node, Size size, const Axes& ax);

Size flex(Node& node, Known own, const Ask& ask, bool definite_height, bool perform) {
    const Style& s = node.style;
    Axes ax{s.direction == Direction::Row};
    Edges inner = inner_edges(s);
    float pad_main = ax.main_sum(inner), pad_cross = ax.cross_sum(inner);
    Known inside{std::max(0.f, *own.width - inner_width(s)),
                 own.height ? Maybe(std::max(0.f, *own.height - inner_height(s))) : std::nullopt};
    Known child_base{inside.width, definite_height ? inside.height : std::nullopt};
    Maybe inner_main = ax.main(inside), inner_cross = ax.cross(inside);
    Maybe cross_base = ax.cross(child_base);

    ItemList list;
    std::vector<Item>& items = *list;
    Node::Items& kept = node.items;
    bool same_base = kept.base_definite == child_base.height.has_value() &&
                     (!child_base.height || kept.base_height == *child_base.height);
    if (kept.kept && kept.inside_width == *inside.width && (same_base || !kept.reads_height)) {
        const auto& store = kept_items();
        items.assign(store.begin() + kept.at, store.begin() + kept.at + kept.count);
    } else {
        bool reads_height = build_items(node, ax, inside, child_base, items);
        if (!perform) {
            auto& store = kept_items();
            kept = {std::uint32_t(store.size()),
                    std::uint32_t(items.size()),
                    *inside.width,
                    child_base.height.value_or(0),
                    true,
                    child_base.height.has_value(),
                    reads_height};
            store.insert(store.end(), items.begin(), items.end());
        }
    }
    // Along a row, nothing measured above depends on the line's height: the stretched items take
    // it here, so that items built without it serve once it is known.
    if (ax.row && inner_cross)
        for (auto& it : items) {
            if (!it.stretched) continue;
            const Style& cs = it.node->style;
            it.cross = clamp_box(*inner_cross - it.margin_cross, resolve(cs.min_height, cross_base),
                                 resolve(cs.max_height, cross_base), inner_height(cs));
            it.cross_settled = true;
        }

    float gaps = items.empty() ? 0 : s.gap * float(items.size() - 1);
    float container_main;
    if (inner_main) {
        container_main = *inner_main;
    } else {
        container_main = gaps;
        for (const auto& it : items) container_main += it.hypothetical + it.margin_main;
        if (!ask.content_height) {
            Maybe min = resolve(ax.main_min(s), ax.main(ask.base)), max = resolve(ax.main_max(s), ax.main(ask.base));
            container_main = clamp_box(container_main, min ? Maybe(*min - pad_main) : std::nullopt,
                                       max ? Maybe(*max - pad_main) : std::nullopt, 0);
        }
    }
    resolve_flexible(items, container_main, gaps);

    float content_cross = 0;
    for (auto& it : items) {
        if (!it.cross_settled) {
            Node& c = *it.node;
            Known available{ax.row ? Maybe(it.target) : Maybe(std::max(0.f, *inside.width - it.margin_cross)),
                            std::nullopt};
            Ask cross_ask{ax.known(it.target, std::nullopt), available, child_base, false};
            it.cross = ax.cross(measure(c, cross_ask));
        }
        content_cross = std::max(content_cross, it.cross + it.margin_cross);
    }
    float container_cross = inner_cross ? *inner_cross : content_cross;
    if (!inner_cross) {
        if (!ask.content_height) {
            Maybe min = resolve(ax.cross_min(s), ax.cross(ask.base)),
                  max = resolve(ax.cross_max(s), ax.cross(ask.base));
            container_cross = clamp_box(container_cross, min ? Maybe(*min - pad_cross) : std::nullopt,
                                        max ? Maybe(*max - pad_cross) : std::nullopt, 0);
        }
        for (auto& it : items) {
            if (!it.stretched) continue;
            const Style& cs = it.node->style;
            it.cross = clamp_box(container_cross - it.margin_cross, resolve(ax.cross_min(cs), cross_base),
                                 resolve(ax.cross_max(cs), cross_base), ax.row ? inner_height(cs) : inner_width(cs));
        }
    }

    Size result = ax.size(container_main + pad_main, container_cross + pad_cross);
    if (!perform) return result;

    float used = gaps;
    for (const auto& it : items) used += it.target + it.margin_main;
    auto [start, between] = justify(s.justify, container_main - used, items.size());
    float cursor = ax.main_start(inner) + start;
    for (auto& it : items) {
        float offset = align_offset(it.align, container_cross - it.cross - it.margin_cross);
        Point at = ax.point(cursor + it.margin_main_start, ax.cross_start(inner) + it.margin_cross_start + offset);
        Size size = ax.size(it.target, it.cross);
        bool height_definite = ax.row ? it.stretched || it.cross_settled : definite_height || it.definite_basis;
        place_child(node, it.index, {at, size}, child_base, height_definite);
        cursor += it.target + it.margin_main + s.gap + between;
    }
    place_absolute(node, result, ax);
    return result;
}

// Absolutely placed children: insets and percentages refer to the padding box (inside the
// border). An axis without insets keeps the place the child would take as the only item.
void place_absolute(Node& node, Size size, const Axes& ax) {
    const Style& s = node.style;
    const Edges& border = s.border_width;
    Edges inner = inner_edges(s);
    float box_width = size.width - border.left - border.right, box_height = size.height - border.top - border.bottom;
    Known box{box_width, box_height};
    for (std::uint32_t index = 0; index < node.children.size(); ++index) {
        Node& c = node.children[index].node();
        const Style& cs = c.style;
        if (cs.position != Position::Absolute) continue;
        Maybe l = resolve(cs.left, box_width), r = resolve(cs.right, box_width);
        Maybe t = resolve(cs.top, box_height), b = resolve(cs.bottom, box_height);
        float margin_x = cs.margin.left + cs.margin.right, margin_y = cs.margin.top + cs.margin.bottom;
        Maybe w = resolve(cs.width, box_width), h = resolve(cs.height, box_height);
        if (!w && l && r) w = box_width - *l - *r - margin_x;
        if (!h && t && b) h = box_height - *t - *b - margin_y;
        if (w) w = clamp_box(*w, resolve(cs.min_width, box_width), resolve(cs.max_width, box_width), inner_width(cs));
        if (h)
            h = clamp_box(*h, resolve(cs.min_height, box_height), resolve(cs.max_height, box_height), inner_height(cs));
        Known room{std::max(0.f, box_width - l.value_or(0) - r.value_or(0) - margin_x), std::nullopt};
        bool definite = h.has_value();
        Size placed = (w && h) ? Size{*w, *h} : measure(c, Ask{Known{w, h}, room, box, definite});
        float free_x = size.width - inner.left - inner.right - placed.width - margin_x;
        float free_y = size.height - inner.top - inner.bottom - placed.height - margin_y;
        float justified_x = ax.row ? static_offset(s.justify, free_x) : 0;
        float justified_y = ax.row ? 0 : static_offset(s.justify, free_y);
        Align align = cs.align_self.value_or(s.align_items);
        float aligned_x = ax.row ? 0 : align_offset(align, free_x),
              aligned_y = ax.row ? align_offset(align, free_y) : 0;
        float x = l   ? border.left + *l + cs.margin.left
                  : r ? size.width - border.right - *r - cs.margin.right - placed.width
                      : inner.left + cs.margin.left + justified_x + aligned_x;
        float y = t   ? border.top + *t + cs.margin.top
                  : b ? size.height - border.bottom - *b - cs.margin.bottom - placed.height
                      : inner.top + cs.margin.top + justified_y + aligned_y;
        place_child(node, index, {{x, y}, placed}, box, definite);
    }
}

Size compute(Node& node, const Ask& ask, bool perform) {
    const Style& s = node.style;
    float pad_x = inner_width(s), pad_y = inner_height(s);
    Maybe min_width = resolve(s.min_width, ask.base.width), max_width = resolve(s.max_width, ask.base.width);
    Maybe min_height = resolve(s.min_height, ask.base.height), max_height = resolve(s.max_height, ask.base.height);
    Known own = ask.size;
    bool definite_height = own.height && ask.definite_height;
    if (!own.width)
        if (auto width = resolve(s.width, ask.base.width)) own.width = clamp_box(*width, min_width, max_width, pad_x);
    if (!own.width && node.kind == NodeKind::Box) {
        float fit = content_width(node, Content::Max);
        if (ask.available.width) fit = std::min(fit, std::max(content_width(node, Content::Min), *ask.available.width));
        own.width = clamp_box(fit, min_width, max_width, pad_x);
    }
    if (!own.height && !ask.content_height) {
        if (auto height = resolve(s.height, ask.base.height)) {
            own.height = clamp_box(*height, min_height, max_height, pad_y);
            definite_height = true;
        }
    }
    Size size = node.kind == NodeKind::Box ? flex(node, own, ask, definite_height, perform)
                                           : leaf(node, own, ask.available, perform);
    if (!ask.size.width) size.width = clamp_box(size.width, min_width, max_width, pad_x);
    if (!ask.size.height)
        size.height =
            ask.content_height ? std::max(size.height, pad_y) : clamp_box(size.height, min_height, max_height, pad_y);
    return size;
}

void to_window(Node& node, Point origin) {
    node.frame.origin = {node.frame.origin.x + origin.x, node.frame.origin.y + origin.y};
    for (auto& child : node.children) to_window(child.node(), node.frame.origin);
}

// The cache

struct Hasher {
    std::uint64_t value = 0x243f6a8885a308d3;
    void add(std::uint64_t v) {
        value = (value ^ v) * 0x9e3779b97f4a7c15;
        value ^= value >> 32;
    }
};

std::uint64_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint64_t pair(float high, float low) { return bits(high) << 32 | bits(low); }
std::uint64_t unit(const Length& v) { return std::uint64_t(v.unit); }
std::uint64_t unit(const std::optional<Length>& v) { return v ? std::uint64_t(v->unit) : 3; } // units are 0..2
float value(const std::optional<Length>& v) { return v ? v->value : 0; }

// Edges are four floats, hashed as the two words they take.
void add_edges(Hasher& h, const Edges& edges) {
    static_assert(sizeof(Edges) == 2 * sizeof(std::uint64_t));
    std::array<std::uint64_t, 2> words;
    std::memcpy(words.data(), &edges, sizeof edges);
    h.add(words[0]);
    h.add(words[1]);
}

// Every field of a style that layout reads, with the node's kind and child count, packed into
// few words. The binding names each field, so that a field added to Style stops this compiling
// until it is hashed or named below as one layout never reads.
void add_style(Hasher& h, const Style& style, NodeKind kind, std::size_t children) {
    const auto& [direction, position, width, height, min_width, min_height, max_width, max_height, basis, grow, shrink,
                 gap, padding, margin, align_items, align_self, justify, left, top, right, bottom, clip, scroll_y,
                 background, border_color, border_width, radius, opacity, shadow, cursor, font_family, font_size,
                 line_height, font_weight, color, tabular, truncate, white_space, text_align, line_clamp] = style;
    // Painting and the pointer read these.
    (void)background, (void)border_color, (void)radius, (void)opacity, (void)shadow, (void)cursor;
    // The text fields reach layout through the text style of each text node, hashed there.
    (void)font_family, (void)font_size, (void)line_height, (void)font_weight, (void)color, (void)tabular,
        (void)truncate, (void)white_space, (void)text_align, (void)line_clamp;
    h.add(unit(width) | unit(height) << 2 | unit(min_width) << 4 | unit(min_height) << 6 | unit(max_width) << 8 |
          unit(max_height) << 10 | unit(basis) << 12 | unit(left) << 14 | unit(top) << 16 | unit(right) << 18 |
          unit(bottom) << 20 | std::uint64_t(direction) << 22 | std::uint64_t(position) << 23 |
          std::uint64_t(align_items) << 24 | std::uint64_t(align_self ? 1 + int(*align_self) : 0) << 26 |
          std::uint64_t(justify) << 29 | std::uint64_t(clip) << 32 | std::uint64_t(scroll_y) << 33 |
          std::uint64_t(kind) << 34 | std::uint64_t(children) << 36);
    h.add(pair(width.value, height.value));
    h.add(pair(min_width.value, min_height.value));
    h.add(pair(max_width.value, max_height.value));
    h.add(pair(basis.value, grow));
    h.add(pair(shrink, gap));
    h.add(pair(value(left), value(top)));
    h.add(pair(value(right), value(bottom)));
    add_edges(h, padding);
    add_edges(h, margin);
    add_edges(h, border_width);
}

// A text and what its measuring and breaking read of its text style; painting reads the rest.
void add_text(Hasher& h, std::string_view text, const TextStyle& style, LayoutCache::Table& table) {
    const auto& [family, size, line_height, weight, color, tabular, white_space, align, truncate, line_clamp] = style;
    (void)color, (void)align;
    // Nearly every text of a window is in one or two families: the last one's hash serves again.
    if (family != table.family) {
        table.family = family;
        table.family_hash = std::hash<std::string>{}(family);
    }
    h.add(table.family_hash);
    h.add(std::hash<std::string_view>{}(text));
    h.add(std::uint64_t(text.size()) << 3 | std::uint64_t(tabular) | std::uint64_t(white_space) << 1 |
          std::uint64_t(truncate) << 2);
    h.add(pair(size, line_height));
    h.add(std::uint64_t(std::uint32_t(weight)) << 32 | std::uint32_t(line_clamp));
}

// Inherits the text styles down the tree, clears the frame's layout state, cuts each text to what
// the window can show of it, and finds each node's entry by a hash of everything its layout
// reads: its kind, style, text as cut and text style, image, and its children's hashes in order.
std::uint64_t prepare(Node& node, const TextStyle& parent, Size window, LayoutCache::Table& table, std::size_t& count) {
    ++count;
    node.text_style = node.style.inherit(parent);
    node.text_max = node.text_min = -1;
    node.content_min = node.content_max = -1;
    node.items.kept = false;
    Hasher h;
    add_style(h, node.style, node.kind, node.children.size());
    if (node.kind == NodeKind::Text) {
        node.clamped = text_engine::clamp(node.text, node.text_style, window);
        add_text(h, node.shown_text(), node.text_style, table);
    }
    if (node.image) {
        Size natural = node.image->natural_size();
        h.add(pair(natural.width, natural.height));
    }
    for (auto& child : node.children) h.add(prepare(child.node(), node.text_style, window, table, count));
    LayoutEntry& entry = table.find(h.value ? h.value : 1);
    entry.pass = table.pass;
    node.layout = &entry;
    return h.value;
}

// Forgets entries that no recent layout used, once there are many more than the trees need.
void forget_unused(LayoutCache::Table& table, std::size_t in_use) {
    constexpr std::uint32_t recent_passes = 8;
    if (table.count > 4 * in_use + 1024) table.forget_unused_for(recent_passes);
}

} // namespace

void lay_out(Node& root, Size window, const TextStyle& text, LayoutCache& cache) {
    LayoutCache::Table& table = *cache.table;
    ++table.pass;
    kept_items().clear();
    std::size_t nodes = 0;
    prepare(root, text, window, table, nodes);
    Known base{window.width, window.height};
    Known own{resolve(root.style.width, window.width).value_or(window.width),
              resolve(root.style.height, window.height).value_or(window.height)};
    Ask ask = placing_ask(Size{*own.width, *own.height}, base, true);
    Size size = place(root, ask, key_of(root, ask));
    Point at{root.style.margin.left, root.style.margin.top};
    if (root.style.position == Position::Absolute) {
        at.x += resolve(root.style.left, window.width).value_or(0);
        at.y += resolve(root.style.top, window.height).value_or(0);
    }
    root.frame = {{0, 0}, size};
    to_window(root, at);
    forget_unused(table, nodes);
}

} // namespace ui
