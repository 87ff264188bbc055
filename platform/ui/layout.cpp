// A single-line flex box model in the manner of CSS: border-box sizes, flex basis, grow and shrink
// with min/max freezing, stretch alignment, justification, gaps, margins and absolute insets.
#include "platform/ui/layout.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include "platform/ui/text_engine.h"

namespace ui {

namespace {

using Maybe = std::optional<float>;

struct Known {
    Maybe width, height;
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

float clamp_size(float value, Maybe min, Maybe max) {
    if (max) value = std::min(value, *max);
    if (min) value = std::max(value, *min);
    return value;
}

Maybe minus(Maybe value, float amount) {
    return value ? Maybe(std::max(0.f, *value - amount)) : std::nullopt;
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

Size compute(Node& node, Known known, Known available, Known base, bool perform);

Size measure(Node& node, Known known, Known available, Known base) {
    for (std::size_t i = 0; i < node.measured_count; ++i)
        if (const auto& m = node.measured[i]; m.known_width == known.width && m.known_height == known.height &&
            m.available_width == available.width && m.available_height == available.height &&
            m.base_width == base.width.value_or(-1) && m.base_height == base.height.value_or(-1))
            return m.size;
    Size size = compute(node, known, available, base, false);
    node.measured[node.measured_next] = {known.width, known.height, available.width, available.height,
                                         base.width.value_or(-1), base.height.value_or(-1), size};
    node.measured_next = (node.measured_next + 1) % node.measured.size();
    node.measured_count = std::min(node.measured_count + 1, node.measured.size());
    return size;
}

float text_min(Node& node) {
    if (node.text_min < 0) node.text_min = text_engine::min_width(node.text, node.text_style);
    return node.text_min;
}

Size leaf(Node& node, Known own, Known available, Edges inner, bool perform) {
    const Style& s = node.used;
    float pad_x = inner.left + inner.right, pad_y = inner.top + inner.bottom;
    float width = 0, height = 0;
    if (node.kind == NodeKind::Text) {
        const TextStyle& t = node.text_style;
        if (node.text_max < 0) node.text_max = text_engine::max_width(node.text, t);
        if (own.width) {
            width = *own.width;
        } else {
            float content = node.text_max;
            if (t.white_space == WhiteSpace::Normal && available.width)
                content = std::min(content, std::max(text_min(node), *available.width - pad_x));
            width = content + pad_x;
        }
        float room = std::max(0.f, width - pad_x);
        std::size_t count = 1;
        if (node.text_max > room + 0.01f || perform) {
            auto lines = node.text_max > room + 0.01f ? text_engine::lines(node.text, t, room) : std::vector<std::string>{node.text};
            count = std::max<std::size_t>(1, lines.size());
            if (perform) {
                node.shaped.clear();
                for (const auto& line : lines) node.shaped.push_back(shape_line(line, t));
                node.lines = std::move(lines);
            }
        }
        height = own.height ? *own.height : float(count) * t.line_height + pad_y;
    } else {
        Size natural = node.image ? node.image->natural_size() : Size{};
        width = own.width ? *own.width : natural.width + pad_x;
        height = own.height ? *own.height : natural.height + pad_y;
    }
    (void)s;
    return {width, height};
}

struct Item {
    Node* node;
    float margin_main, margin_cross, margin_main_start, margin_cross_start;
    float basis, hypothetical, target, min, max;
    float cross = 0, violation = 0;
    bool frozen = false;
};

// The narrowest an item's content can be along an axis: what an item without an explicit
// minimum may shrink to.
float content_min(Node& node, bool row) {
    const Style& s = node.used;
    Edges inner = inner_edges(s);
    float pad = row ? inner.left + inner.right : inner.top + inner.bottom;
    if (node.kind == NodeKind::Text) {
        const TextStyle& t = node.text_style;
        return pad + (row ? text_min(node) : t.line_height);
    }
    if (node.kind != NodeKind::Box) return pad;
    bool along = (s.direction == Direction::Row) == row;
    float total = 0;
    std::size_t count = 0;
    for (const auto& child : node.children) {
        Node& c = child.node();
        if (c.used.position == Position::Absolute) continue;
        const Style& cs = c.used;
        const Length& min = row ? cs.min_width : cs.min_height;
        const Length& size = row ? cs.width : cs.height;
        float margin = row ? cs.margin.left + cs.margin.right : cs.margin.top + cs.margin.bottom;
        float value = min.unit == Length::Unit::Points ? min.value
                      : cs.clip                        ? 0
                                                       : content_min(c, row);
        if (size.unit == Length::Unit::Points && min.unit != Length::Unit::Points) value = std::min(value, size.value);
        if (size.unit == Length::Unit::Points && (along ? cs.shrink == 0 : true)) value = std::max(value, size.value);
        value += margin;
        total = along ? total + value : std::max(total, value);
        ++count;
    }
    if (along && count > 1) total += s.gap * float(count - 1);
    return pad + total;
}

float auto_min_main(Item& item, const Axes& ax, Known base) {
    const Style& s = item.node->used;
    if (auto explicit_min = resolve(ax.main_min(s), ax.main(base))) return *explicit_min;
    if (s.clip) return 0;
    float content = content_min(*item.node, ax.row);
    if (auto specified = resolve(ax.main_length(s), ax.main(base))) content = std::min(content, *specified);
    return content;
}

void resolve_flexible(std::vector<Item>& items, float container_main, float gaps, const Axes& ax, Known base) {
    float hypothetical_sum = gaps;
    for (const auto& it : items) hypothetical_sum += it.hypothetical + it.margin_main;
    bool growing = hypothetical_sum < container_main;
    if (!growing && hypothetical_sum > container_main)
        for (auto& it : items)
            if (!resolve(ax.main_min(it.node->used), ax.main(base))) it.min = auto_min_main(it, ax, base);
    for (auto& it : items) {
        it.target = it.hypothetical;
        float factor = growing ? it.node->used.grow : it.node->used.shrink;
        it.frozen = hypothetical_sum == container_main || factor == 0 || (growing && it.basis > it.hypothetical) ||
                    (!growing && it.basis < it.hypothetical);
        if (!it.frozen) it.target = it.basis;
    }
    for (std::size_t round = 0; round <= items.size(); ++round) {
        float used = gaps, factors = 0;
        for (const auto& it : items) {
            used += (it.frozen ? it.target : it.basis) + it.margin_main;
            if (!it.frozen) factors += growing ? it.node->used.grow : it.node->used.shrink * it.basis;
        }
        if (factors == 0) break;
        float free = container_main - used;
        if (growing && factors < 1) free *= factors;
        float violation = 0;
        for (auto& it : items) {
            if (it.frozen) continue;
            float share = growing ? it.node->used.grow / factors : it.node->used.shrink * it.basis / factors;
            float target = it.basis + free * share;
            float clamped = std::max(it.min, std::min(target, it.max));
            it.violation = clamped - target;
            violation += it.violation;
            it.target = clamped;
        }
        bool any = false;
        for (auto& it : items) {
            if (it.frozen) continue;
            if (violation == 0 || (violation > 0 && it.violation > 0) || (violation < 0 && it.violation < 0)) {
                it.frozen = true;
                any = true;
            }
        }
        if (!any) break;
    }
    for (auto& it : items) it.target = std::max(it.target, 0.f);
}

Size flex(Node& node, Known own, Known available, Known base, Edges inner, bool perform) {
    const Style& s = node.used;
    Axes ax{s.direction == Direction::Row};
    float pad_main = ax.main_sum(inner), pad_cross = ax.cross_sum(inner);
    Maybe inner_main = minus(ax.main(own), pad_main);
    Maybe inner_cross = minus(ax.cross(own), pad_cross);
    Maybe avail_main = minus(ax.main(inner_main.has_value() ? own : available), pad_main);
    Maybe avail_cross = minus(ax.cross(inner_cross.has_value() ? own : available), pad_cross);
    Known child_base = ax.known(inner_main, inner_cross);

    std::vector<Item> items;
    std::vector<Node*> placed;
    items.reserve(node.children.size());
    for (auto& child : node.children) {
        Node& c = child.node();
        if (c.used.position == Position::Absolute) {
            placed.push_back(&c);
            continue;
        }
        const Style& cs = c.used;
        Item it{&c, ax.main_sum(cs.margin), ax.cross_sum(cs.margin), ax.main_start(cs.margin),
                ax.cross_start(cs.margin), 0, 0, 0, 0, std::numeric_limits<float>::infinity()};
        Align align = cs.align_self.value_or(s.align_items);
        Maybe child_cross = resolve(ax.cross_length(cs), inner_cross);
        if (!child_cross && align == Align::Stretch && inner_cross)
            child_cross = clamp_size(std::max(0.f, *inner_cross - it.margin_cross), resolve(ax.cross_min(cs), inner_cross),
                                     resolve(ax.cross_max(cs), inner_cross));
        Maybe basis = resolve(cs.basis, inner_main);
        if (!basis) basis = resolve(ax.main_length(cs), inner_main);
        if (!basis) {
            Known avail = ax.known(minus(avail_main, it.margin_main), minus(avail_cross, it.margin_cross));
            basis = ax.main(measure(c, ax.known(std::nullopt, child_cross), avail, child_base));
        }
        it.basis = *basis;
        it.min = resolve(ax.main_min(cs), inner_main).value_or(0.f);
        it.max = resolve(ax.main_max(cs), inner_main).value_or(std::numeric_limits<float>::infinity());
        it.hypothetical = clamp_size(it.basis, it.min, it.max);
        items.push_back(it);
    }

    float gaps = items.empty() ? 0 : s.gap * float(items.size() - 1);
    float content_main = gaps;
    for (const auto& it : items) content_main += it.hypothetical + it.margin_main;
    float container_main = inner_main ? *inner_main : content_main;
    if (!inner_main) {
        Maybe min = minus(resolve(ax.main_min(s), ax.main(base)), pad_main);
        Maybe max = minus(resolve(ax.main_max(s), ax.main(base)), pad_main);
        container_main = clamp_size(container_main, min, max);
    }
    resolve_flexible(items, container_main, gaps, ax, child_base);

    float content_cross = 0;
    for (auto& it : items) {
        const Style& cs = it.node->used;
        Align align = cs.align_self.value_or(s.align_items);
        Maybe child_cross = resolve(ax.cross_length(cs), inner_cross);
        if (!child_cross && align == Align::Stretch && inner_cross)
            child_cross = std::max(0.f, *inner_cross - it.margin_cross);
        if (child_cross) {
            it.cross = clamp_size(*child_cross, resolve(ax.cross_min(cs), inner_cross), resolve(ax.cross_max(cs), inner_cross));
        } else {
            Known avail = ax.known(Maybe(it.target), minus(avail_cross, it.margin_cross));
            it.cross = ax.cross(measure(*it.node, ax.known(Maybe(it.target), std::nullopt), avail, child_base));
        }
        content_cross = std::max(content_cross, it.cross + it.margin_cross);
    }
    float container_cross = inner_cross ? *inner_cross : content_cross;
    if (!inner_cross) {
        Maybe min = minus(resolve(ax.cross_min(s), ax.cross(base)), pad_cross);
        Maybe max = minus(resolve(ax.cross_max(s), ax.cross(base)), pad_cross);
        container_cross = clamp_size(container_cross, min, max);
        for (auto& it : items) {
            const Style& cs = it.node->used;
            if (cs.align_self.value_or(s.align_items) == Align::Stretch && ax.cross_length(cs).is_auto())
                it.cross = clamp_size(std::max(0.f, container_cross - it.margin_cross),
                                      resolve(ax.cross_min(cs), container_cross), resolve(ax.cross_max(cs), container_cross));
        }
    }

    Size result = ax.size(container_main + pad_main, container_cross + pad_cross);
    if (!perform) return result;

    float used = gaps;
    for (const auto& it : items) used += it.target + it.margin_main;
    float free = container_main - used;
    float start = ax.main_start(inner), extra = 0;
    std::size_t n = items.size();
    switch (s.justify) {
    case Justify::Start: break;
    case Justify::Center: start += free / 2; break;
    case Justify::End: start += free; break;
    case Justify::SpaceBetween: if (n > 1 && free > 0) extra = free / float(n - 1); break;
    case Justify::SpaceAround: if (n > 0 && free > 0) { extra = free / float(n); start += extra / 2; } break;
    case Justify::SpaceEvenly: if (free > 0) { extra = free / float(n + 1); start += extra; } break;
    }
    float cursor = start;
    for (auto& it : items) {
        const Style& cs = it.node->used;
        float offset = 0, room = container_cross - it.cross - it.margin_cross;
        switch (cs.align_self.value_or(s.align_items)) {
        case Align::Center: offset = room / 2; break;
        case Align::End: offset = room; break;
        default: break;
        }
        Point at = ax.point(cursor + it.margin_main_start, ax.cross_start(inner) + it.margin_cross_start + offset);
        Size size = ax.size(it.target, it.cross);
        compute(*it.node, Known{size.width, size.height}, Known{size.width, size.height}, child_base, true);
        it.node->frame = {at, size};
        cursor += it.target + it.margin_main + s.gap + extra;
    }

    // Absolutely placed children sit in the padding box, which excludes the border.
    const Edges& border = s.border_width;
    float box_width = result.width - border.left - border.right, box_height = result.height - border.top - border.bottom;
    for (Node* c : placed) {
        const Style& cs = c->used;
        Maybe l = resolve(cs.left, box_width), r = resolve(cs.right, box_width);
        Maybe t = resolve(cs.top, box_height), b = resolve(cs.bottom, box_height);
        Maybe w = resolve(cs.width, box_width), h = resolve(cs.height, box_height);
        if (!w && l && r) w = std::max(0.f, box_width - *l - *r - cs.margin.left - cs.margin.right);
        if (!h && t && b) h = std::max(0.f, box_height - *t - *b - cs.margin.top - cs.margin.bottom);
        Known base_box{box_width, box_height};
        if (w) w = clamp_size(*w, resolve(cs.min_width, box_width), resolve(cs.max_width, box_width));
        if (h) h = clamp_size(*h, resolve(cs.min_height, box_height), resolve(cs.max_height, box_height));
        Size size = (w && h) ? Size{*w, *h} : measure(*c, Known{w, h}, Known{box_width, box_height}, base_box);
        float x = l ? border.left + *l + cs.margin.left
                    : r ? result.width - border.right - *r - cs.margin.right - size.width : inner.left + cs.margin.left;
        float y = t ? border.top + *t + cs.margin.top
                    : b ? result.height - border.bottom - *b - cs.margin.bottom - size.height : inner.top + cs.margin.top;
        compute(*c, Known{size.width, size.height}, Known{size.width, size.height}, base_box, true);
        c->frame = {{x, y}, size};
    }
    return result;
}

Size compute(Node& node, Known known, Known available, Known base, bool perform) {
    const Style& s = node.used;
    Edges inner = inner_edges(s);
    Known own = known;
    if (!own.width) own.width = resolve(s.width, base.width);
    if (!own.height) own.height = resolve(s.height, base.height);
    if (own.width && !known.width) own.width = clamp_size(*own.width, resolve(s.min_width, base.width), resolve(s.max_width, base.width));
    if (own.height && !known.height) own.height = clamp_size(*own.height, resolve(s.min_height, base.height), resolve(s.max_height, base.height));
    Size size = node.kind == NodeKind::Box ? flex(node, own, available, base, inner, perform)
                                           : leaf(node, own, available, inner, perform);
    if (!known.width) size.width = clamp_size(size.width, resolve(s.min_width, base.width), resolve(s.max_width, base.width));
    if (!known.height) size.height = clamp_size(size.height, resolve(s.min_height, base.height), resolve(s.max_height, base.height));
    return size;
}

void to_window(Node& node, Point origin) {
    node.frame.origin = {node.frame.origin.x + origin.x, node.frame.origin.y + origin.y};
    for (auto& child : node.children) to_window(child.node(), node.frame.origin);
}

void inherit_text(Node& node, const TextStyle& parent) {
    node.text_style = node.used.inherit(parent);
    node.measured_count = node.measured_next = 0;
    node.text_max = node.text_min = -1;
    for (auto& child : node.children) inherit_text(child.node(), node.text_style);
}

} // namespace

void lay_out(Node& root, Size window, const TextStyle& text) {
    inherit_text(root, text);
    Known base{window.width, window.height};
    Known own{resolve(root.used.width, window.width).value_or(window.width),
              resolve(root.used.height, window.height).value_or(window.height)};
    Size size = compute(root, own, own, base, true);
    Point at{root.used.margin.left, root.used.margin.top};
    if (root.used.position == Position::Absolute) {
        at.x += resolve(root.used.left, window.width).value_or(0);
        at.y += resolve(root.used.top, window.height).value_or(0);
    }
    root.frame = {{0, 0}, size};
    to_window(root, at);
}

} // namespace ui
