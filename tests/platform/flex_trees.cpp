/*
 * Builds random flex layouts from a seed, computes the frames of each with the framework and with
 * headless Chromium, and finds the first node where the two disagree. A Tree is the common form:
 * random_tree makes it, element turns it into framework boxes, write_html into nested divs, and
 * to_json and from_json store and reload it. Both layouts number a parent before its children and
 * children in order, so index i means the same node in either Frames list. After a mismatch,
 * simpler gives smaller trees to try again.
 */
#include "tests/platform/flex_trees.h"
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <sstream>
#include <fmt/format.h>

namespace flex_trees {

namespace {

using ui::Length;
using Json = nlohmann::ordered_json;

// Chromium lays out in 1/64 px; scaling every length up by 64 makes its rounding far smaller
// than the tolerance. Without text, flex layout is linear in its lengths.
constexpr float page_scale = 64;
// One page is one browser process, so a full group is 250 * 4 = 1000 trees. 600 trees become three
// pages of 250, 250 and 100.
constexpr std::size_t trees_per_page = 250;
constexpr std::size_t browsers_at_once = 4;

// A generator whose draws do not depend on the standard library's distributions.
struct Draw {
    // The standard fixes the output of this engine for a given seed, so a seed names the same tree
    // on every platform as long as the order of draws stays the same.
    std::mt19937_64 engine;
    // n must not be zero. The modulo favours small results slightly, which does not matter for the
    // small ranges used here.
    std::uint64_t below(std::uint64_t n) { return engine() % n; }
    bool chance(int percent) { return int(below(100)) < percent; }
    template <class T, std::size_t N> T pick(const std::array<T, N>& values) { return values[below(N)]; }
    // Whole points from 0 to max, but 15 times in 100 a multiple of one half: with max 12 that is
    // 0 to 24 halved, so 0, 0.5, 1 and so on up to 12.
    float points(int max) {
        return chance(15) ? float(below(std::uint64_t(max) * 2 + 1)) / 2 : float(below(std::uint64_t(max) + 1));
    }
    // Sixteenths from 1/16 to 16/16 are exact in a float and stay exact as percentages (1/16 is
    // 6.25%), so they add no rounding of their own.
    Length relative() { return ui::relative(float(1 + below(16)) / 16); }
    // auto, points or a fraction of the parent, with these chances in percent
    Length length(int points_percent, int relative_percent, int max) {
        // One roll decides between the three kinds. With 75 and 10, rolls 0 to 74 give points, 75
        // to 84 a fraction, and 85 to 99 auto.
        auto roll = int(below(100));
        if (roll < points_percent) return points(max);
        if (roll < points_percent + relative_percent) return relative();
        return {};
    }
    // Half the time no inset, 35 in 100 points up to 40, otherwise a fraction. An absent inset is
    // a different thing from an inset of zero.
    std::optional<Length> inset() {
        auto roll = int(below(100));
        if (roll < 50) return std::nullopt;
        if (roll < 85) return points(40);
        return relative();
    }
    ui::Edges edges(int percent, int max) {
        if (!chance(percent)) return {};
        // Half of the non-empty results use one width of at least 1 on all sides. The others draw
        // each side alone and may include zeros.
        if (chance(50)) {
            float all = float(1 + below(std::uint64_t(max)));
            return {all, all, all, all};
        }
        // A braced list is evaluated left to right, so the four draws have a fixed order. As
        // arguments of an ordinary function call they would not, and a seed could give different
        // trees under different compilers.
        return {float(below(std::uint64_t(max) + 1)), float(below(std::uint64_t(max) + 1)),
                float(below(std::uint64_t(max) + 1)), float(below(std::uint64_t(max) + 1))};
    }
};

// Repeating an entry raises its chance: Stretch comes up 2 times in 5.
constexpr std::array aligns{ui::Align::Start, ui::Align::Center, ui::Align::End, ui::Align::Stretch,
                            ui::Align::Stretch};
constexpr std::array justifies{ui::Justify::Start,      ui::Justify::Start,        ui::Justify::Center,
                               ui::Justify::End,        ui::Justify::SpaceBetween, ui::Justify::SpaceAround,
                               ui::Justify::SpaceEvenly};
// Factors below 1 are here for a special rule of CSS: when the factors on a line add up to less
// than 1, only that share of the free space is handed out. A lone child with 0.25 takes a quarter
// of it.
constexpr std::array grows{0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 2.f, 0.5f, 3.f, 0.25f};
constexpr std::array shrinks{1.f, 1.f, 1.f, 1.f, 1.f, 0.f, 0.f, 2.f, 0.5f, 0.25f, 3.f};

// Draws a tree depth first from one stream of random numbers. Adding, removing or moving a draw
// changes the trees that existing seeds stand for.
struct Generator {
    Draw draw;
    // Shared by the whole tree, so early subtrees can use it up and leave later siblings out. It
    // must be at least 1 when node is called, because node takes its own share first and the count
    // is unsigned.
    std::size_t budget; // nodes still allowed

    Tree node(int depth) {
        Tree tree;
        --budget;
        // The root has chance 0 of being a leaf, then 40, 50 and 60 percent at depths 1 to 3, and
        // depth 4 is always a leaf. When depth or budget already decides, no number is drawn.
        bool leaf = depth >= 4 || budget == 0 || draw.chance(depth == 0 ? 0 : 30 + 10 * depth);
        ui::Style& s = tree.style;
        s.direction = draw.chance(50) ? ui::Direction::Row : ui::Direction::Column;
        // The root stays in the flow of the window; only deeper nodes can be absolute.
        if (depth > 0 && draw.chance(12)) {
            s.position = ui::Position::Absolute;
            s.left = draw.inset();
            s.top = draw.inset();
            s.right = draw.inset();
            s.bottom = draw.inset();
        }
        // Leaves mostly get sizes in points, since without text an auto leaf has only its padding
        // and border to give it a size.
        s.width = leaf ? draw.length(75, 10, 120) : draw.length(30, 15, 300);
        s.height = leaf ? draw.length(75, 10, 120) : draw.length(30, 15, 300);
        s.min_width = draw.length(15, 5, 100);
        s.min_height = draw.length(15, 5, 100);
        s.max_width = draw.length(12, 5, 200);
        s.max_height = draw.length(12, 5, 200);
        s.basis = draw.length(25, 10, 150);
        s.grow = draw.pick(grows);
        s.shrink = draw.pick(shrinks);
        if (draw.chance(40)) s.gap = draw.points(12);
        s.padding = draw.edges(40, 12);
        s.margin = draw.edges(30, 10);
        s.border_width = draw.edges(20, 4);
        s.align_items = draw.pick(aligns);
        if (draw.chance(25)) s.align_self = draw.pick(aligns);
        // Chromium also aligns an absolutely placed element inside its insets; ours does not.
        if (s.left || s.top || s.right || s.bottom) s.align_self = std::nullopt;
        s.justify = draw.pick(justifies);
        if (draw.chance(12)) s.clip = true;
        // Scrolling sets clip as well. The rest of the code counts on scroll_y never being set
        // without clip.
        if (draw.chance(5)) s.clip = s.scroll_y = true;
        if (!leaf) {
            // This is a wish for 1 to 8 children under the root and 1 to 5 below it. The loop
            // stops early once the recursive calls have spent the budget.
            auto count = 1 + draw.below(depth == 0 ? 8 : 5);
            for (std::uint64_t i = 0; i < count && budget > 0; ++i) tree.children.push_back(node(depth + 1));
        }
        return tree;
    }
};

// JSON

Json length_json(const Length& l) {
    // Points become a number and fractions a percent string, so 0.25 is written as "25%" and the
    // type of the JSON value tells length_from which unit it has.
    if (l.unit == Length::Unit::Points) return l.value;
    if (l.unit == Length::Unit::Relative) return fmt::format("{}%", l.value * 100);
    return "auto";
}

Length length_from(const Json& j) {
    if (j.is_number()) return j.get<float>();
    auto text = j.get<std::string>();
    if (text == "auto") return {};
    // stof stops at the percent sign, so "6.25%" reads as 6.25 and gives 0.0625 back exactly. Text
    // that does not start with a number makes it throw.
    return ui::relative(std::stof(text) / 100);
}

// The order is top, right, bottom, left, as in CSS. edges_from fills ui::Edges by position and has
// to keep the same order.
Json edges_json(const ui::Edges& e) { return Json::array({e.top, e.right, e.bottom, e.left}); }
ui::Edges edges_from(const Json& j) {
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j[3].get<float>()};
}

// Indexed by the numeric value of the enum, so the order must follow the enumerators of ui::Align,
// and the next table those of ui::Justify.
constexpr std::array align_names{"start", "center", "end", "stretch"};
constexpr std::array justify_names{"start", "center", "end", "space-between", "space-around", "space-evenly"};

// The name must be in the table, because callers turn the position straight into an enum value. A
// name that is not found gives N.
template <std::size_t N> std::size_t index_of(const std::array<const char*, N>& names, const std::string& name) {
    return std::size_t(std::find(names.begin(), names.end(), name) - names.begin());
}

// The lengths a tree node can carry, each with its JSON key and CSS property.
struct LengthField {
    const char* key;
    const char* css;
    // What CSS calls an unset value: max-width and max-height take "none", as "auto" is not valid
    // for them.
    const char* css_auto;
    Length ui::Style::*member;
};
constexpr std::array length_fields{
    LengthField{"width", "width", "auto", &ui::Style::width},
    LengthField{"height", "height", "auto", &ui::Style::height},
    LengthField{"min_width", "min-width", "auto", &ui::Style::min_width},
    LengthField{"min_height", "min-height", "auto", &ui::Style::min_height},
    LengthField{"max_width", "max-width", "none", &ui::Style::max_width},
    LengthField{"max_height", "max-height", "none", &ui::Style::max_height},
    LengthField{"basis", "flex-basis", "auto", &ui::Style::basis},
};

// The key serves as the CSS property too, since the names are the same in both.
struct InsetField {
    const char* key;
    std::optional<Length> ui::Style::*member;
};
constexpr std::array inset_fields{InsetField{"left", &ui::Style::left}, InsetField{"top", &ui::Style::top},
                                  InsetField{"right", &ui::Style::right}, InsetField{"bottom", &ui::Style::bottom}};

// Our layout

ui::Element element(const Tree& tree, std::size_t& next) {
    const ui::Style& s = tree.style;
    auto e = ui::box().id(fmt::format("n{}", next++));
    if (s.direction == ui::Direction::Row) e.flex_row();
    e.width(s.width).height(s.height).min_width(s.min_width).min_height(s.min_height);
    e.max_width(s.max_width).max_height(s.max_height).basis(s.basis).grow(s.grow).shrink(s.shrink).gap(s.gap);
    e.padding(s.padding.top, s.padding.right, s.padding.bottom, s.padding.left);
    e.margin(s.margin.top, s.margin.right, s.margin.bottom, s.margin.left);
    // The colour has no effect on layout; only the widths matter here.
    if (s.border_width != ui::Edges{}) e.border(s.border_width, ui::rgb(0));
    e.items(s.align_items).justify(s.justify);
    if (s.align_self) e.self_align(*s.align_self);
    if (s.position == ui::Position::Absolute) e.absolute();
    if (s.left) e.left(*s.left);
    if (s.top) e.top(*s.top);
    if (s.right) e.right(*s.right);
    if (s.bottom) e.bottom(*s.bottom);
    // A scrolling node has clip set too, so scroll_y is tested first and just one of the two calls
    // is made.
    if (s.scroll_y) e.scroll_y();
    else if (s.clip) e.clip();
    for (const auto& child : tree.children) e.child(element(child, next));
    return e;
}

// The browser's layout

std::string css_length(const Length& l, const char* automatic) {
    // Only points are scaled. A percentage refers to a parent that is already 64 times larger, so
    // it stays as it is: 7.5 points become 480px, while a half remains 50%.
    if (l.unit == Length::Unit::Points) return fmt::format("{}px", l.value * page_scale);
    if (l.unit == Length::Unit::Relative) return fmt::format("{}%", l.value * 100);
    return automatic;
}

std::string css_edges(const ui::Edges& e) {
    return fmt::format("{}px {}px {}px {}px", e.top * page_scale, e.right * page_scale, e.bottom * page_scale,
                       e.left * page_scale);
}

std::string css_align(ui::Align a) {
    constexpr std::array names{"flex-start", "center", "flex-end", "stretch"};
    return names[std::size_t(a)];
}

void write_html(const Tree& tree, std::string& out) {
    const ui::Style& s = tree.style;
    constexpr std::array justify_css{"flex-start",    "center",       "flex-end",
                                     "space-between", "space-around", "space-evenly"};
    // With border-box, a width includes padding and border. The solid style is needed because CSS
    // treats a border without a style as having zero width.
    out += "<div style=\"display:flex;box-sizing:border-box;border-style:solid;";
    // A relative node is the containing block for its absolute children, so their insets are
    // measured from their parent and not from the window.
    out += s.position == ui::Position::Absolute ? "position:absolute;" : "position:relative;";
    out += s.direction == ui::Direction::Row ? "flex-direction:row;" : "flex-direction:column;";
    for (const auto& f : length_fields) out += fmt::format("{}:{};", f.css, css_length(s.*f.member, f.css_auto));
    // Insets are left out for nodes in the flow, where CSS would shift a relative box by them.
    // Such trees do occur: simpler can reset the position and leave the insets in place.
    for (const auto& f : inset_fields)
        if (s.*f.member && s.position == ui::Position::Absolute)
            out += fmt::format("{}:{};", f.key, css_length(*(s.*f.member), "auto"));
    // Grow and shrink are ratios without a unit, so unlike the gap they are not scaled.
    out += fmt::format("flex-grow:{};flex-shrink:{};gap:{}px;", s.grow, s.shrink, s.gap * page_scale);
    out += fmt::format("padding:{};margin:{};border-width:{};", css_edges(s.padding), css_edges(s.margin),
                       css_edges(s.border_width));
    out += fmt::format("align-items:{};justify-content:{};", css_align(s.align_items),
                       justify_css[std::size_t(s.justify)]);
    if (s.align_self) out += fmt::format("align-self:{};", css_align(*s.align_self));
    // Scrolling nodes get hidden as well, which keeps a scrollbar from taking up room.
    if (s.clip) out += "overflow:hidden;";
    out += "\">";
    for (const auto& child : tree.children) write_html(child, out);
    out += "</div>";
}

// Puts all trees on one page, as starting a browser for each would be slow. The windows are
// absolute and lie on top of each other at the origin, so none can affect the layout of another.
// Each is 600 * 64 = 38400px wide and high.
std::string html_page(std::span<const Tree> trees) {
    std::string out = "<!doctype html><html><body style=\"margin:0\">";
    for (const auto& tree : trees) {
        out += fmt::format("<div class=\"window\" style=\"position:absolute;left:0;top:0;width:{}px;height:{}px;"
                           "display:flex;flex-direction:column;align-items:flex-start\">",
                           window.width * page_scale, window.height * page_scale);
        write_html(tree, out);
        out += "</div>";
    }
    // The script comes after the windows, so they exist when it runs. It measures every div inside
    // a window, without the window itself, and leaves the frames as JSON in the pre element, where
    // the dumped page carries them out.
    out += "<pre id=\"frames\"></pre><script>"
           "const frames = [];"
           "for (const w of document.querySelectorAll('.window')) {"
           "  const base = w.getBoundingClientRect(); const tree = [];"
           "  for (const e of w.querySelectorAll('div')) {"
           "    const b = e.getBoundingClientRect();"
           "    tree.push([b.x - base.x, b.y - base.y, b.width, b.height]);"
           "  }"
           "  frames.push(tree);"
           "}"
           "document.getElementById('frames').textContent = JSON.stringify(frames);"
           "</script></body></html>";
    return out;
}

// Reads until the command closes its output and only then collects its status, so a large page
// cannot block on a full pipe. Any non-zero status is an error, even if there was output.
std::expected<std::string, std::string> run_capture(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::unexpected("cannot start " + command);
    std::string out;
    std::array<char, 65536> buffer;
    while (auto n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    int status = ::pclose(pipe);
    if (status != 0) return std::unexpected(fmt::format("chromium exited with status {}", status));
    return out;
}

// Runs on several threads at once. Each call has a folder and a browser profile of its own,
// because Chromium locks a profile while it uses it.
std::expected<std::vector<Frames>, std::string> chromium_page(std::span<const Tree> trees, const std::string& browser) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char folder_template[] = "/tmp/wez-flex-XXXXXX";
    const char* folder = ::mkdtemp(folder_template);
    if (!folder) return std::unexpected("cannot make a temporary folder");
    std::filesystem::path dir(folder);
    {
        // The block closes the stream, which flushes the page to disk before the browser opens it.
        std::ofstream page(dir / "page.html");
        page << html_page(trees);
    }
    // Chromium does not start as root with its sandbox on, hence the extra flag for user id 0.
    // --dump-dom prints the page after its scripts have run.
    std::string command = fmt::format(
        "'{}' --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking "
        "--disable-component-update --disable-sync {}--user-data-dir='{}' --dump-dom 'file://{}' 2>/dev/null",
        browser, ::geteuid() == 0 ? "--no-sandbox " : "", (dir / "profile").string(), (dir / "page.html").string());
    auto dom = run_capture(command);
    std::error_code ignored;
    // Removed before the result is checked, so a failed run leaves no folder behind either. The
    // error code keeps a failed removal from throwing.
    std::filesystem::remove_all(dir, ignored);
    if (!dom) return std::unexpected(dom.error());
    auto start = dom->find("<pre id=\"frames\">");
    auto end = dom->find("</pre>", start);
    if (start == std::string::npos || end == std::string::npos) return std::unexpected("chromium gave no frames");
    start += std::string_view("<pre id=\"frames\">").size();
    // Exceptions are off, so broken JSON comes back as a discarded value. The size check keeps
    // result i paired with tree i.
    auto parsed = Json::parse(dom->substr(start, end - start), nullptr, false);
    if (parsed.is_discarded() || parsed.size() != trees.size())
        return std::unexpected("chromium gave unreadable frames");
    std::vector<Frames> result;
    for (const auto& tree : parsed) {
        Frames frames;
        for (const auto& f : tree)
            frames.push_back({{f[0].get<float>() / page_scale, f[1].get<float>() / page_scale},
                              {f[2].get<float>() / page_scale, f[3].get<float>() / page_scale}});
        result.push_back(std::move(frames));
    }
    return result;
}

// Changes node in place, copies the whole root for each variant, then undoes the change. node must
// be root or lie inside it, or the copies would not show the change. Removals come before property
// resets, so a caller that tries variants in order meets the biggest cuts first.
void collect_simpler(const Tree& root, Tree& node, std::vector<Tree>& out) {
    // change reports whether the property differed from its default. If it did not, no variant is
    // added, so each one is really simpler than the tree it came from.
    auto variant = [&](auto change) {
        ui::Style kept = node.style;
        if (change(node.style)) out.push_back(root);
        node.style = kept;
    };
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        Tree removed = std::move(node.children[i]);
        node.children.erase(node.children.begin() + std::ptrdiff_t(i));
        out.push_back(root);
        node.children.insert(node.children.begin() + std::ptrdiff_t(i), std::move(removed));
        // A child with a single child of its own is also replaced by that grandchild: A > B > C
        // gives A > C. Moving B out first keeps C alive while B's place is overwritten.
        if (node.children[i].children.size() == 1) {
            Tree kept = std::move(node.children[i]);
            node.children[i] = kept.children.front();
            out.push_back(root);
            node.children[i] = std::move(kept);
        }
    }
    const ui::Style defaults;
    for (const auto& f : length_fields)
        variant([&](ui::Style& s) { return std::exchange(s.*f.member, Length{}) != Length{}; });
    for (const auto& f : inset_fields)
        variant([&](ui::Style& s) { return std::exchange(s.*f.member, std::nullopt).has_value(); });
    variant([&](ui::Style& s) { return std::exchange(s.position, defaults.position) != defaults.position; });
    variant([&](ui::Style& s) { return std::exchange(s.grow, defaults.grow) != defaults.grow; });
    variant([&](ui::Style& s) { return std::exchange(s.shrink, defaults.shrink) != defaults.shrink; });
    variant([&](ui::Style& s) { return std::exchange(s.gap, 0.f) != 0; });
    variant([&](ui::Style& s) { return std::exchange(s.padding, ui::Edges{}) != ui::Edges{}; });
    variant([&](ui::Style& s) { return std::exchange(s.margin, ui::Edges{}) != ui::Edges{}; });
    variant([&](ui::Style& s) { return std::exchange(s.border_width, ui::Edges{}) != ui::Edges{}; });
    variant([&](ui::Style& s) { return std::exchange(s.align_items, defaults.align_items) != defaults.align_items; });
    variant([&](ui::Style& s) { return std::exchange(s.align_self, std::nullopt).has_value(); });
    variant([&](ui::Style& s) { return std::exchange(s.justify, defaults.justify) != defaults.justify; });
    variant([&](ui::Style& s) { return std::exchange(s.direction, defaults.direction) != defaults.direction; });
    // Both flags go together, since clearing clip alone would leave scroll_y set without it.
    variant([&](ui::Style& s) {
        bool had = s.clip || s.scroll_y;
        s.clip = s.scroll_y = false;
        return had;
    });
    for (auto& child : node.children) collect_simpler(root, child, out);
}

} // namespace

// The budget counts the root: 25 nodes at most, or 41 when the seed is a multiple of 7. Seed 14
// may give 41 nodes, seed 15 only 25.
Tree random_tree(std::uint64_t seed) {
    Generator generator{Draw{std::mt19937_64(seed)}, 1 + std::size_t(seed % 7 == 0 ? 40 : 24)};
    return generator.node(0);
}

std::size_t count_nodes(const Tree& tree) {
    std::size_t n = 1;
    for (const auto& child : tree.children) n += count_nodes(child);
    return n;
}

// Writes the direction always and other properties only where they differ from the default, so a
// shrunk tree gives a short text. Absent keys become defaults again in from_json.
Json to_json(const Tree& tree) {
    const ui::Style& s = tree.style;
    const ui::Style defaults;
    Json j = Json::object();
    j["direction"] = s.direction == ui::Direction::Row ? "row" : "column";
    if (s.position == ui::Position::Absolute) j["absolute"] = true;
    for (const auto& f : length_fields)
        if (!(s.*f.member).is_auto()) j[f.key] = length_json(s.*f.member);
    for (const auto& f : inset_fields)
        if (s.*f.member) j[f.key] = length_json(*(s.*f.member));
    if (s.grow != defaults.grow) j["grow"] = s.grow;
    if (s.shrink != defaults.shrink) j["shrink"] = s.shrink;
    if (s.gap != 0) j["gap"] = s.gap;
    if (s.padding != ui::Edges{}) j["padding"] = edges_json(s.padding);
    if (s.margin != ui::Edges{}) j["margin"] = edges_json(s.margin);
    if (s.border_width != ui::Edges{}) j["border"] = edges_json(s.border_width);
    if (s.align_items != defaults.align_items) j["align_items"] = align_names[std::size_t(s.align_items)];
    if (s.align_self) j["align_self"] = align_names[std::size_t(*s.align_self)];
    if (s.justify != defaults.justify) j["justify"] = justify_names[std::size_t(s.justify)];
    // One key is enough, as from_json sets clip for a scrolling node.
    if (s.scroll_y) j["scroll_y"] = true;
    else if (s.clip) j["clip"] = true;
    if (!tree.children.empty()) {
        j["children"] = Json::array();
        for (const auto& child : tree.children) j["children"].push_back(to_json(child));
    }
    return j;
}

Tree from_json(const Json& j) {
    Tree tree;
    ui::Style& s = tree.style;
    if (j.value("direction", "column") == "row") s.direction = ui::Direction::Row;
    if (j.value("absolute", false)) s.position = ui::Position::Absolute;
    // The key is checked first because operator[] on a const object must not be given a missing
    // key.
    for (const auto& f : length_fields)
        if (j.contains(f.key)) s.*f.member = length_from(j[f.key]);
    for (const auto& f : inset_fields)
        if (j.contains(f.key)) s.*f.member = length_from(j[f.key]);
    s.grow = j.value("grow", s.grow);
    s.shrink = j.value("shrink", s.shrink);
    s.gap = j.value("gap", s.gap);
    if (j.contains("padding")) s.padding = edges_from(j["padding"]);
    if (j.contains("margin")) s.margin = edges_from(j["margin"]);
    if (j.contains("border")) s.border_width = edges_from(j["border"]);
    if (j.contains("align_items"))
        s.align_items = ui::Align(index_of(align_names, j["align_items"].get<std::string>()));
    if (j.contains("align_self")) s.align_self = ui::Align(index_of(align_names, j["align_self"].get<std::string>()));
    if (j.contains("justify")) s.justify = ui::Justify(index_of(justify_names, j["justify"].get<std::string>()));
    s.clip = j.value("clip", false) || j.value("scroll_y", false);
    s.scroll_y = j.value("scroll_y", false);
    if (j.contains("children"))
        for (const auto& child : j["children"]) tree.children.push_back(from_json(child));
    return tree;
}

// Frames are looked up by id, so the order in which the harness lists elements does not matter. An
// id it does not list gives a default frame, which keeps one entry per node.
Frames our_frames(ui::testing::Harness& harness, const Tree& tree) {
    std::size_t count = 0;
    harness.view([&](ui::Window&) {
        // Starts from zero inside the callback, so the ids stay the same if the view is built more
        // than once.
        std::size_t next = 0;
        auto root = ui::box().id("window").items(ui::Align::Start).child(element(tree, next));
        count = next;
        return root;
    });
    std::map<std::string, ui::Bounds> by_id;
    for (const auto& found : harness.all()) by_id[found.id] = found.frame;
    Frames frames;
    for (std::size_t i = 0; i < count; ++i) frames.push_back(by_id[fmt::format("n{}", i)]);
    return frames;
}

// A non-empty variable wins and is returned without a check. Otherwise the first folder on PATH
// with an executable counts, with "chromium" tried before "chromium-browser" in each folder.
std::string chromium_path() {
    if (const char* chosen = std::getenv("WEZ_CHROMIUM"); chosen && *chosen) return chosen;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        for (const char* name : {"chromium", "chromium-browser"})
            if (auto candidate = std::filesystem::path(folder) / name; ::access(candidate.c_str(), X_OK) == 0)
                return candidate.string();
    return {};
}

// Works through the trees in groups and waits for each group before the next starts. An error in
// one page fails the whole call.
std::expected<std::vector<Frames>, std::string> chromium_frames(std::span<const Tree> trees) {
    std::string browser = chromium_path();
    if (browser.empty()) return std::unexpected("no chromium on PATH");
    std::vector<Frames> result;
    for (std::size_t start = 0; start < trees.size(); start += trees_per_page * browsers_at_once) {
        std::vector<std::future<std::expected<std::vector<Frames>, std::string>>> pages;
        for (std::size_t page = start; page < std::min(trees.size(), start + trees_per_page * browsers_at_once);
             page += trees_per_page)
            pages.push_back(std::async(std::launch::async, chromium_page,
                                       trees.subspan(page, std::min(trees_per_page, trees.size() - page)), browser));
        // Pages are collected in the order they were started, not the order they finish, so the
        // result lines up with the input. On an early return, the remaining futures still wait for
        // their browsers, so no thread outlives the trees it reads.
        for (auto& page : pages) {
            auto frames = page.get();
            if (!frames) return std::unexpected(frames.error());
            for (auto& f : *frames) result.push_back(std::move(f));
        }
    }
    return result;
}

// Lists of different lengths count as differing at node 0. A difference equal to the tolerance
// still passes, and a NaN counts as a mismatch because every comparison with it is false.
std::optional<std::size_t> first_difference(const Frames& ours, const Frames& reference, float tolerance) {
    if (ours.size() != reference.size()) return 0;
    auto near = [&](float a, float b) { return std::abs(a - b) <= tolerance; };
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const auto& a = ours[i];
        const auto& b = reference[i];
        if (!near(a.origin.x, b.origin.x) || !near(a.origin.y, b.origin.y) || !near(a.size.width, b.size.width) ||
            !near(a.size.height, b.size.height))
            return i;
    }
    return std::nullopt;
}

std::vector<Tree> simpler(const Tree& tree) {
    // The working copy is what gets changed and restored, so the caller's tree stays as it is.
    Tree root = tree;
    std::vector<Tree> out;
    collect_simpler(root, root, out);
    return out;
}

} // namespace flex_trees
