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

std::chrono::milliseconds since(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point now) {
    return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(now - from));
}
bool caret_shows(std::chrono::milliseconds since_edit) { return (since_edit / blink_phase) % 2 == 0; }
std::chrono::milliseconds phase_left(std::chrono::milliseconds since_edit) {
    return blink_phase - since_edit % blink_phase;
}

// The selection shown: all of the text after a select-all, the cursor's where it was placed in
// this text, else the caret at the end (the app changed the text).
std::pair<std::size_t, std::size_t> shown_selection(const interactions::Workspace& workspace) {
    const std::string& text = workspace.input;
    if (workspace.select_all) return {0, text.size()};
    if (workspace.cursor.snapshot == text) return {workspace.cursor.anchor, workspace.cursor.head};
    return {text.size(), text.size()};
}

// The anchor a Shift-click or a drag keeps.
std::size_t kept_anchor(const interactions::Workspace& workspace) {
    if (workspace.select_all) return 0;
    if (workspace.cursor.snapshot != workspace.input) return workspace.input.size();
    return workspace.cursor.anchor;
}

ui::Element focus_ring(bool focused, ui::Color accent) {
    return ui::canvas([focused, accent](ui::Bounds b, ui::Painter& painter) {
        if (!focused) return;
        painter.quad({{b.left() - 1, b.top() - 1}, {b.size.width + 2, b.size.height + 2}}, ui::transparent,
                     {entry_radius, entry_radius, entry_radius, entry_radius}, 2, accent);
    });
}

} // namespace

// The text canvas: what it shows, fixed when the tree is built, and what its last paint worked
// out, for the pointer handlers of the same frame.
struct Pet::EntryCanvas {
    std::string text; // the entry's, or the placeholder while it is empty
    bool empty = true;
    std::size_t anchor = 0, head = 0;
    bool focused = false, motion = true;
    Instant blink_from{}; // the caret shows 530 ms, hides 530 ms, from here
    ui::Color accent, muted;

    std::optional<ui::ShapedLine> line; // none while the placeholder shows
    float x0 = 0;
    ui::Bounds area;

    bool collapsed() const { return anchor == head; }
    std::size_t index_at(float x) const { return line ? line->index_for_x(x - x0) : 0; }
    // Paints the selection, the text and the caret; the caret's phase is read now, since a blink
    // repaints this canvas without a new tree.
    void paint(ui::Bounds, ui::Painter&, Instant now);
};

std::shared_ptr<Pet::EntryCanvas> Pet::entry_canvas(std::string placeholder) const {
    auto canvas = std::make_shared<EntryCanvas>();
    canvas->empty = workspace.input.empty();
    canvas->text = canvas->empty ? std::move(placeholder) : workspace.input;
    std::tie(canvas->anchor, canvas->head) = shown_selection(workspace);
    canvas->focused = window && focus.is_focused(*window);
    canvas->motion = !tray_state.reduce_motion;
    // Every edit or caret move starts with the caret visible.
    canvas->blink_from = workspace.cursor.edited.value_or(started);
    canvas->accent = ui::rgb(palette.accent);
    canvas->muted = ui::rgb(palette.muted);
    return canvas;
}

void Pet::EntryCanvas::paint(ui::Bounds b, ui::Painter& painter, Instant now) {
    const bool caret_on = !motion || caret_shows(since(blink_from, now));
    const auto& style = painter.text_style();
    auto shaped = ui::shape_line(text, style);
    const auto x_of = [&](std::size_t index) { return empty ? 0.f : shaped.x_for_index(index); };
    // The caret's x counts from the canvas's edge, inset included.
    const float scroll = std::max(0.f, text_inset + x_of(head) + caret_room - b.size.width);
    x0 = b.left() + text_inset - scroll;
    const float y0 = b.top() + (b.size.height - style.line_height) / 2;
    line = empty ? std::nullopt : std::optional(shaped);
    painter.push_clip({{b.left() + clip_inset, b.top()}, {b.size.width - clip_inset, b.size.height}});
    if (!collapsed()) {
        const float from = x0 + x_of(std::min(anchor, head));
        const float to = x0 + x_of(std::max(anchor, head));
        const float tint = focused ? panel::tint::entry_selection : panel::tint::entry_selection_unfocused;
        painter.fill({{from, y0}, {to - from, style.line_height}}, accent.with_alpha(tint));
    }
    painter.text(shaped, {x0, y0}, empty ? muted : style.color);
    if (collapsed() && focused && caret_on)
        painter.fill({{x0 + x_of(head), y0}, {caret_width, style.line_height}}, accent);
    painter.pop_clip();
}

// The blink repaints the text canvas from the tree it has, by one timer for as long as the
// latest tree shows a blinking caret.
ui::PrepaintStep Pet::entry_blink(std::shared_ptr<EntryCanvas> canvas) const {
    const bool blinks = canvas->focused && canvas->collapsed() && canvas->motion;
    return tree_listener([canvas, blinks](Pet& pet, ui::Bounds bounds, ui::Window& w) {
        auto& blink = pet.caret;
        canvas->area = bounds;
        blink = {blink.armed, blinks, w.build_count(), canvas->blink_from, bounds};
        if (!blinks || blink.armed) return;
        blink.armed = true;
        // The window keeps the timer beyond any tree: it holds the shared Reach.
        w.loop(phase_left(since(canvas->blink_from, pet.clocks.steady())),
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
}

// A press places the caret (a double press selects all, Shift keeps the anchor), a drag with the
// button down selects, any release ends the drag.
void Pet::select_by_pointer(ui::Element& field, std::shared_ptr<EntryCanvas> canvas) {
    field.on_mouse_down(ui::MouseButton::Left,
                        tree_listener([canvas](Pet& pet, const ui::MouseEvent& e, ui::Window& w) {
                            pet.take_focus(w);
                            auto& workspace = pet.workspace;
                            auto& cursor = workspace.cursor;
                            if (!canvas->area.contains(e.position)) {
                                cursor.mouse_selecting = false;
                                return;
                            }
                            if (e.click_count >= 2) {
                                cursor.mouse_selecting = false;
                                workspace.select_all = !workspace.input.empty();
                            } else {
                                const std::size_t i = canvas->index_at(e.position.x);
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
    field.on_mouse_move(tree_listener([canvas](Pet& pet, const ui::MouseMoveEvent& e, ui::Window& w) {
        auto& workspace = pet.workspace;
        if (!e.left_pressed || !workspace.cursor.mouse_selecting) return;
        auto& cursor = workspace.cursor;
        const std::size_t anchor = kept_anchor(workspace);
        const std::size_t before = cursor.head;
        workspace.select_all = false;
        cursor.place(workspace.input, anchor, canvas->index_at(e.position.x), pet.clocks.steady());
        if (cursor.head != before) w.notify();
    }));
    for (auto button : {ui::MouseButton::Left, ui::MouseButton::Right, ui::MouseButton::Middle})
        field.on_mouse_up(button, tree_listener([](Pet& pet, const ui::MouseEvent&, ui::Window&) {
                              pet.workspace.cursor.mouse_selecting = false;
                          }));
}

ui::Element Pet::entry(std::string placeholder, std::string caption) {
    auto canvas = entry_canvas(placeholder);
    auto field = panel::row()
                     .id("entry")
                     .role(ui::Role::Entry)
                     .label(std::move(placeholder)) // a field with a label beside it takes that label instead
                     .value(workspace.input)
                     .height(36)
                     .padding_right(10)
                     .background(ui::rgb(palette.background))
                     .border(1, ui::rgb(palette.faint))
                     .radius(entry_radius)
                     .cursor(ui::Cursor::IBeam)
                     // The field holds the focus whenever the view that reads its keys does, and
                     // is a stop of the Tab order; readers are told it has the focus.
                     .track_focus(focus)
                     .focusable()
                     .block_mouse()
                     .hover(panel::border_colour(canvas->accent))
                     // A press keeps the entry in the press list, so that moves and the release
                     // reach it even outside its box.
                     .pressed(panel::border_colour(canvas->accent));
    if (interactions::field_kind(page, favorites.stage == FavoriteStage::NameList,
                                 favorites.stage == FavoriteStage::AddTicker) == text_field::Kind::Amount)
        if (auto amount = book::number(workspace.input)) field.number(amount->text());
    field.child(focus_ring(canvas->focused, canvas->accent).id("entry-ring").absolute().inset(0.f));
    auto paint = tree_listener([canvas](const Pet& pet, ui::Bounds b, ui::Painter& painter) {
        canvas->paint(b, painter, pet.clocks.steady());
    });
    field.child(
        ui::canvas(entry_blink(canvas), std::move(paint)).id("entry-text").grow().min_width(0).height(ui::full));
    if (!canvas->empty) field.child(control("×", Action::ClearInput{}));
    field.child(small(std::move(caption)).id("entry-caption"));
    select_by_pointer(field, std::move(canvas));
    return field;
}
