// The panel's one text entry, painted by the panel itself: placeholder, text, selection,
// blinking caret and focus ring on canvases, and the pointer gestures that place the caret and
// select. Keys never arrive here: the root view keeps the focus and Pet::key edits the text.
#include "src/panel.h"

#include <algorithm>
#include "src/main.h"

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds blink_phase{530};
constexpr float text_inset = 10; // from the canvas's left edge to the text at rest
constexpr float clip_inset = 8;  // nothing is painted left of this
constexpr float caret_room = 12; // the caret stays this far inside the right edge
constexpr float caret_width = 1.5f;
constexpr float entry_radius = 6;

// What the text canvas worked out in its last paint, for the pointer handlers of the same frame.
struct Painted {
    std::optional<ui::ShapedLine> line; // none while the placeholder shows
    float x0 = 0;
    ui::Bounds area;
};

struct Shown {
    std::size_t anchor, head;
};

std::chrono::milliseconds since(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point now) {
    return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(now - from));
}
bool caret_shows(std::chrono::milliseconds since_edit) { return (since_edit / blink_phase) % 2 == 0; }
std::chrono::milliseconds phase_left(std::chrono::milliseconds since_edit) {
    return blink_phase - since_edit % blink_phase;
}

} // namespace

ui::Element Pet::entry(std::string placeholder, std::string caption) {
    const std::string& text = workspace.input;
    const auto& cursor = workspace.cursor;
    const bool empty = text.empty();
    Shown shown{text.size(), text.size()}; // the app changed the text: the caret goes to the end
    if (workspace.select_all) shown = {0, text.size()};
    else if (cursor.snapshot == text) shown = {cursor.anchor, cursor.head};
    const bool collapsed = shown.anchor == shown.head;
    const bool focused = window && focus.is_focused(*window);
    const bool motion = !tray_state.reduce_motion;

    // 530 ms on, 530 ms off from the last edit, so every edit or caret move starts visible.
    const Instant blink_from = cursor.edited.value_or(started);

    const auto accent = ui::rgb(palette.accent);
    const auto muted = ui::rgb(palette.muted);
    auto painted = std::make_shared<Painted>();

    // The blink repaints the text canvas from the tree it has, by one timer for as long as
    // the latest tree shows a blinking caret.
    auto prepaint = tree_listener(
        [painted, blinks = focused && collapsed && motion, blink_from](Pet& pet, ui::Bounds bounds, ui::Window& w) {
            auto& blink = pet.caret;
            painted->area = bounds;
            blink = {blink.armed, blinks, w.build_count(), blink_from, bounds};
            if (!blinks || blink.armed) return;
            blink.armed = true;
            // The window keeps the timer beyond any tree: it holds the shared Reach.
            w.loop(phase_left(since(blink_from, pet.clocks.steady())),
                   [reach = pet.m_reach.reach](ui::Window& window_) -> std::optional<std::chrono::milliseconds> {
                       if (!reach->pet) return std::nullopt;
                       auto& state = reach->pet->caret;
                       if (!state.wanted || state.build != window_.build_count()) {
                           state.armed = false;
                           return std::nullopt;
                       }
                       window_.repaint(state.area);
                       return phase_left(since(state.from, reach->pet->clocks.steady()));
                   });
        });
    auto paint = tree_listener([painted, shown_text = empty ? placeholder : text, empty, shown, focused, motion,
                                blink_from, accent, muted](const Pet& pet, ui::Bounds b, ui::Painter& painter) {
        // Read when painting: a blink repaints this canvas without a new tree.
        const bool caret_on = !motion || caret_shows(since(blink_from, pet.clocks.steady()));
        const auto& style = painter.text_style();
        auto line = ui::shape_line(shown_text, style);
        const auto x_of = [&](std::size_t index) { return empty ? 0.f : line.x_for_index(index); };
        // The caret's x counts from the canvas's edge, inset included.
        const float scroll = std::max(0.f, text_inset + x_of(shown.head) + caret_room - b.size.width);
        const float x0 = b.left() + text_inset - scroll;
        const float y0 = b.top() + (b.size.height - style.line_height) / 2;
        painted->line = empty ? std::nullopt : std::optional(line);
        painted->x0 = x0;
        painter.push_clip({{b.left() + clip_inset, b.top()}, {b.size.width - clip_inset, b.size.height}});
        if (shown.anchor != shown.head) {
            const float from = x0 + x_of(std::min(shown.anchor, shown.head));
            const float to = x0 + x_of(std::max(shown.anchor, shown.head));
            const float tint = focused ? panel::tint::entry_selection : panel::tint::entry_selection_unfocused;
            painter.fill({{from, y0}, {to - from, style.line_height}}, accent.with_alpha(tint));
        }
        painter.text(line, {x0, y0}, empty ? muted : style.color);
        if (shown.anchor == shown.head && focused && caret_on)
            painter.fill({{x0 + x_of(shown.head), y0}, {caret_width, style.line_height}}, accent);
        painter.pop_clip();
    });
    auto ring = ui::canvas([focused, accent](ui::Bounds b, ui::Painter& painter) {
        if (!focused) return;
        painter.quad({{b.left() - 1, b.top() - 1}, {b.size.width + 2, b.size.height + 2}}, ui::transparent,
                     {entry_radius, entry_radius, entry_radius, entry_radius}, 2, accent);
    });

    auto field = panel::row()
                     .id("entry")
                     .role(ui::Role::Entry)
                     .label(placeholder) // a field with a label beside it takes that label instead
                     .value(text)
                     .height(36)
                     .padding_right(10)
                     .background(ui::rgb(palette.background))
                     .border(1, ui::rgb(palette.faint))
                     .radius(entry_radius)
                     .cursor(ui::Cursor::IBeam)
                     .block_mouse()
                     .hover(panel::border_colour(accent))
                     // A press keeps the entry in the press list, so that moves and the release
                     // reach it even outside its box.
                     .pressed(panel::border_colour(accent));
    if (interactions::field_kind(page, favorites.stage == FavoriteStage::NameList,
                                 favorites.stage == FavoriteStage::AddTicker) == text_field::Kind::Amount)
        if (auto amount = book::number(text)) field.number(amount->text());
    field.child(ring.id("entry-ring").absolute().inset(0.f));
    field.child(
        ui::canvas(std::move(prepaint), std::move(paint)).id("entry-text").grow().min_width(0).height(ui::full));
    if (!empty) field.child(control("×", Action::ClearInput{}));
    field.child(small(std::move(caption)).id("entry-caption"));

    // The index under the pointer, and the anchor a Shift-click or a drag keeps.
    auto index_at = [painted](float x) -> std::size_t {
        return painted->line ? painted->line->index_for_x(x - painted->x0) : 0;
    };
    auto kept_anchor = [](const interactions::Workspace& workspace) {
        if (workspace.select_all) return std::size_t{0};
        if (workspace.cursor.snapshot != workspace.input) return workspace.input.size();
        return workspace.cursor.anchor;
    };
    field.on_mouse_down(ui::MouseButton::Left, tree_listener([painted, index_at, kept_anchor](
                                                                 Pet& pet, const ui::MouseEvent& e, ui::Window& w) {
                            pet.take_focus(w);
                            auto& workspace = pet.workspace;
                            auto& cursor = workspace.cursor;
                            if (!painted->area.contains(e.position)) {
                                cursor.mouse_selecting = false;
                                return;
                            }
                            if (e.click_count >= 2) {
                                cursor.mouse_selecting = false;
                                workspace.select_all = !workspace.input.empty();
                            } else {
                                const std::size_t i = index_at(e.position.x);
                                cursor.mouse_selecting = true;
                                const std::size_t anchor = e.modifiers.shift ? kept_anchor(workspace) : i;
                                cursor.place(workspace.input, anchor, i, pet.clocks.steady());
                                workspace.select_all = false;
                            }
                            w.notify();
                        }));
    // An activation without a pointer (a screen reader's) only gives the entry the keys.
    field.on_click(tree_listener([](Pet& pet, const ui::ClickEvent& e, ui::Window& w) {
        if (e.keyboard) pet.take_focus(w);
    }));
    field.on_mouse_move(tree_listener([index_at, kept_anchor](Pet& pet, const ui::MouseMoveEvent& e, ui::Window& w) {
        auto& workspace = pet.workspace;
        if (!e.left_pressed || !workspace.cursor.mouse_selecting) return;
        auto& cursor = workspace.cursor;
        const std::size_t anchor = kept_anchor(workspace);
        const std::size_t before = cursor.head;
        workspace.select_all = false;
        cursor.place(workspace.input, anchor, index_at(e.position.x), pet.clocks.steady());
        if (cursor.head != before) w.notify();
    }));
    for (auto button : {ui::MouseButton::Left, ui::MouseButton::Right, ui::MouseButton::Middle})
        field.on_mouse_up(button, tree_listener([](Pet& pet, const ui::MouseEvent&, ui::Window&) {
                              pet.workspace.cursor.mouse_selecting = false;
                          }));
    return field;
}
