// Everything clickable in the panel: the one builder that makes an element clickable, the shared
// control behind tabs, text buttons and options, the filled primary button, the notice's
// "Ocultar", the watchlist's "+" and the backdrop under an open menu. A click sends an Action
// through Pet::action; the state styles are the panel's one table of tints.
#include "src/panel.h"

#include <cmath>
#include <fmt/format.h>
#include "src/main.h"

namespace panel {

// The tinted colour is worked out once and captured by value, so the override stays valid after
// the caller's palette or locals are gone. Only the background is replaced; the text keeps the
// element's own colour.
ui::StyleOverride background(ui::Color colour, float opacity) {
    return [c = colour.with_alpha(opacity)](ui::Style& s) { s.background = c; };
}

// The opacity applies to the background alone: the text takes the colour at full strength, so a
// label stays readable on a faint tint of itself.
ui::StyleOverride background_and_text(ui::Color colour, float opacity) {
    return [colour, opacity](ui::Style& s) {
        s.background = colour.with_alpha(opacity);
        s.color = colour;
    };
}

namespace {

// A ring of a width known here holds only its colour, which std::function keeps in itself
// instead of allocating: every focusable control of a page makes one on every redraw.
template <int Width> ui::StyleOverride ring_of(ui::Color colour) {
    return [colour](ui::Style& s) {
        constexpr float w = Width;
        s.border_width = {w, w, w, w};
        s.border_color = colour;
    };
}

} // namespace

// Comparing floats with == works here because 1 and 2 are exact in a float and callers pass them
// as literals. Another width still gives a correct ring, through the larger capture that holds the
// width as well.
ui::StyleOverride ring(ui::Color colour, float width) {
    if (width == 1) return ring_of<1>(colour);
    if (width == 2) return ring_of<2>(colour);
    return [colour, width](ui::Style& s) {
        s.border_width = {width, width, width, width};
        s.border_color = colour;
    };
}

// This changes the colour and no width, so it shows only on an element that already has a border,
// as the text entry does with its border of 1.
ui::StyleOverride border_colour(ui::Color colour) {
    return [colour](ui::Style& s) { s.border_color = colour; };
}

// The values fill PrimaryColours by position, so a member added or moved there must be matched in
// both branches. The last two come from the same palette entries in both; the fifth is p.text on a
// light palette and p.accent otherwise.
PrimaryColours primary(const tray::Palette& p) {
    if (light(p)) return {0x2309D6, 0x5D51FC, 0x1E0069, 0xFFFFFF, p.text, p.surface, p.muted};
    return {0x00FFB3, 0x75FFD4, 0x00D99A, 0x070542, p.accent, p.surface, p.muted};
}

} // namespace panel

namespace {

// The kind picks a control's size, text colour, resting background and role in labelled_control. A
// new value needs a case in the switch there, and a look at the role and radius choices, which
// also test it.
enum class Kind { Tab, Minor, Period, AlertOption, MetricOption, NewAlert, StepToPrice, Close, Clear, Other };

// A control that opens a page is a tab only in the tab row: elsewhere, as "Listo", it is a button.
Kind kind_of(const Action& a, bool tab) {
    // The tab flag is tested before the action's type, so any action placed in the tab row gets
    // the tab look.
    if (tab) return Kind::Tab;
    if (a.is<Action::EditList>() || a.is<Action::TogglePause>() || a.is<Action::Refresh>()) return Kind::Minor;
    if (a.is<Action::SetRange>()) return Kind::Period;
    if (a.is<Action::SetAlertCurrency>() || a.is<Action::SetAlertDirection>()) return Kind::AlertOption;
    if (a.is<Action::SetAlertMetric>()) return Kind::MetricOption;
    if (a.is<Action::NewAlert>()) return Kind::NewAlert;
    if (a.is<Action::StepAlertTarget>()) return Kind::StepToPrice;
    if (a.is<Action::TogglePanel>()) return Kind::Close;
    if (a.is<Action::ClearInput>()) return Kind::Clear;
    // An action not named above gets the default look: Action::Back behind "Cancelar" ends here
    // and is drawn as accent text, size 14, with a radius of 6.
    return Kind::Other;
}

// The 2-high accent bar over the bottom edge of the selected tab.
ui::Element underline(ui::Color accent) {
    // Absolute placement keeps the bar out of the row's layout, so selecting a tab doesn't shift
    // its text.
    return ui::box().id("underline").absolute().left(0.f).bottom(0.f).width(ui::full).height(2).background(accent);
}

// A click on a press that travelled this far, in either direction, was a drag.
constexpr float click_slop = 3;

// The larger of the two axis distances decides, not the diagonal. A press at (10, 10) released at
// (12, 8) moved 2 on each axis and is still a click; released at (13, 10) it moved 3 and counts as
// travelled.
bool travelled(const ui::ClickEvent& e) {
    const float dx = std::abs(e.up.x - e.down.x), dy = std::abs(e.up.y - e.down.y);
    return !(std::max(dx, dy) < click_slop); // a NaN distance counts as travelled
}

} // namespace

void Pet::send_counted(const Action& a, const ui::ClickEvent& e, ui::Window& w) {
    // The page has to be read before the action runs, since the action may change it.
    const PanelPage before = page;
    action(a, w);
    // A flip counts only if the panel is still open, the page really changed and the click came
    // from a pointer. Choosing the page already shown, closing the panel or activating by keyboard
    // leaves the counter alone.
    if (panel_open && page != before && !e.keyboard) ++workspace.page_flips;
}

// This overload sets looks, mouse blocking and focus but attaches no click listener; the overloads
// that take an action or a listener add it. It changes the caller's element in place and returns
// the same reference.
ui::Element& Pet::clickable(ui::Element& e, panel::Clickable look) {
    using Focus = panel::Clickable::Focus;
    e.cursor(ui::Cursor::PointingHand);
    // The three state styles are optional: one left unset in the Clickable is skipped, and the
    // element keeps its resting look in that state.
    if (look.hover) e.hover(std::move(look.hover));
    if (look.press) e.pressed(std::move(look.press));
    if (look.focused) e.focused(std::move(look.focused));
    if (look.blocks_mouse) e.block_mouse();
    // Focus::None leaves the element out of the focus order. Any other value makes it focusable,
    // and HandedBack also returns the focus to the pet when the mouse button is released.
    if (look.focus != Focus::None) e.focusable();
    if (look.focus == Focus::HandedBack) hand_back_focus(e);
    return e;
}

// The listener owns its copy of the action, so it doesn't depend on the function that built the
// element. It goes through send_counted, so page flips made by a pointer are counted for these
// controls.
ui::Element& Pet::clickable(ui::Element& e, panel::Clickable look, Action a) {
    return clickable(e, std::move(look), [a = std::move(a)](Pet& pet, const ui::ClickEvent& click, ui::Window& w) {
        pet.send_counted(a, click, w);
    });
}

void Pet::hand_back_focus(ui::Element& e) {
    // The framework focuses a pressed focusable element; keys must keep reaching Pet::key.
    auto give_back = tree_listener([](Pet& pet, const ui::MouseEvent&, ui::Window& w) { pet.take_focus(w); });
    // The build stops if this listener grows past what small_listener accepts. It captures nothing
    // now; a capture added later has to pass the same test.
    static_assert(panel::small_listener<decltype(give_back)>);
    // The focus is returned on the release because the framework gives it to the element on the
    // press, so the release comes after that.
    e.on_mouse_up(ui::MouseButton::Left, std::move(give_back));
}

// Gives the name announced for a control, which can differ from the text drawn on it: a lone "×"
// says nothing when read aloud. Actions without a wording of their own keep the visible label.
std::string Pet::control_label(const std::string& label, const Action& a) const {
    if (a.is<Action::ClearInput>()) return "Borrar texto";
    if (a.is<Action::TogglePanel>()) return "Cerrar panel";
    if (a.is<Action::NewAlert>()) return fmt::format("Crear alerta para {}", book::ticker(form_key()));
    if (a.is<Action::StepAlertTarget>()) return fmt::format("Fijar el objetivo en el precio actual {}", label);
    // The index is checked against the current alerts before use. One past the end falls through
    // to the plain label instead of reading outside the vector.
    if (const auto* remove = a.get<Action::RemoveAlert>(); remove && remove->index < book.alerts.size()) {
        const auto& rule = book.alerts[remove->index];
        // A rule on the whole portfolio is named "cartera" rather than by a ticker taken from its
        // key.
        const std::string whose =
            rule.metric == book::Metric::Portfolio ? std::string("cartera") : std::string(book::ticker(rule.key));
        return fmt::format("Quitar alerta de {} · {}", whose, rule.description());
    }
    return label;
}

ui::Element Pet::control(std::string label, Action a, bool selected, bool disabled) {
    return labelled_control(std::move(label), std::move(a), selected, disabled, false);
}

ui::Element Pet::tab(std::string label, Action a, bool selected) {
    return labelled_control(std::move(label), std::move(a), selected, false, true);
}

// Builds the look from the action's kind, then adds the click only if the control is enabled. The
// visible label doubles as the element's id, except for the clear button, which has a fixed one.
ui::Element Pet::labelled_control(std::string label, Action a, bool selected, bool disabled, bool tab_row) {
    const Kind kind = kind_of(a, tab_row);
    const auto accent = ui::rgb(palette.accent);
    auto c = ui::row()
                 .id(kind == Kind::Clear ? std::string("clear-input") : label)
                 .height(32)
                 .padding(0, 8)
                 .items(ui::Align::Center)
                 .justify(ui::Justify::Center)
                 .size(14)
                 .weight(600)
                 .color(accent);
    // Holds the text colour until the switch is done: the cases overwrite it, and the final
    // color() call below replaces the accent set in the chain above.
    std::uint32_t text = palette.accent;
    // Options show the choice by a background, and some by a border, so they are left out of the
    // underline further down.
    const bool option = kind == Kind::Period || kind == Kind::AlertOption || kind == Kind::MetricOption;
    switch (kind) {
    case Kind::Tab:
        c.flex_1().height(ui::full);
        text = selected ? palette.accent : palette.secondary;
        break;
    case Kind::Minor:
        text = palette.secondary;
        c.size(13);
        break;
    case Kind::Period:
        c.width(ui::full).size(13);
        text = selected ? palette.accent : palette.text;
        if (selected) c.background(accent.with_alpha(panel::tint::period_selected));
        break;
    case Kind::AlertOption:
    case Kind::MetricOption:
        if (kind == Kind::AlertOption) c.flex_1().height(ui::full);
        else c.width(ui::full).justify(ui::Justify::Start);
        text = selected ? palette.accent : palette.muted;
        if (selected) c.background(ui::rgb(palette.background)).border(1, accent);
        break;
    // Without shrink(0) a crowded row could squeeze this button below the width of its text.
    case Kind::NewAlert: c.shrink(0); break;
    case Kind::StepToPrice: c.background(accent.with_alpha(panel::tint::step_to_price)); break;
    case Kind::Close:
        c.width(32).size(20);
        text = palette.secondary;
        break;
    case Kind::Clear:
    case Kind::Other: break;
    }
    // Options keep their small radius when chosen; any other chosen control is a tab look.
    if (option) c.radius(4);
    else if (!selected && kind != Kind::Tab) c.radius(6);
    const ui::Role role = kind == Kind::Tab                                    ? ui::Role::Tab
                          : kind == Kind::Period || kind == Kind::MetricOption ? ui::Role::MenuItem
                          : kind == Kind::AlertOption                          ? ui::Role::Option
                                                                               : ui::Role::Button;
    // control_label reads the action here, so this must stay ahead of the listener below, which
    // moves the action away. A disabled control is drawn muted whatever its kind chose.
    c.color(ui::rgb(disabled ? palette.muted : text)).label(control_label(label, a)).selected(selected).role(role);
    c.child_text(label);
    // The test is on selected, not on Kind::Tab: a selected control of another non-option kind
    // gets the underline too.
    if (selected && !option) c.child(underline(accent));
    // A disabled control leaves before clickable, so it has no pointer cursor, hover, focus or
    // click, yet keeps its role and label.
    if (disabled) return c;

    // A tab doesn't block the mouse, so a press on it can also start a drag of the panel. The
    // listener needs this flag to tell the two apart.
    const bool tab = kind == Kind::Tab;
    return clickable(c,
                     {.hover = panel::background_and_text(accent, panel::tint::control_hover),
                      .press = panel::background_and_text(accent, panel::tint::control_press),
                      .focused = panel::ring(accent, 2),
                      .blocks_mouse = !tab},
                     [a = std::move(a), tab](Pet& pet, const ui::ClickEvent& e, ui::Window& w) {
                         // Tabs lie in the panel's drag area: a press that moved the window, or
                         // travelled, is no click.
                         if (tab && !e.keyboard && (pet.desktop.panel_moved || travelled(e))) return;
                         // A keyboard activation of a tab gets here even if panel_moved is set,
                         // since the drag test is for pointer clicks alone. Other kinds always get
                         // here.
                         pet.send_counted(a, e, w);
                     });
}

namespace {

// Only the resting look. The caller picks the colours for its state and adds the text and any
// click behaviour.
ui::Element primary_button(const std::string& label, ui::Color background, ui::Color text) {
    return ui::row()
        .id(label)
        .label(label)
        .role(ui::Role::Button)
        .height(32)
        .padding(0, 12)
        .radius(6)
        .items(ui::Align::Center)
        .justify(ui::Justify::Center)
        .size(14)
        .weight(600)
        .background(background)
        .color(text);
}

} // namespace

// Looks disabled but still takes focus and clicks, so its action is sent, unlike with button(...,
// true), which has no listener. It has no hover or press style, so just the focus ring changes its
// look.
ui::Element Pet::refusing_button(std::string label, Action a) {
    const auto colours = panel::primary(palette);
    auto b = primary_button(label, ui::rgb(colours.disabled_background), ui::rgb(colours.disabled_label));
    // The label may be moved only now: primary_button has already copied it into the id and the
    // accessible label.
    b.child_text(std::move(label));
    return clickable(b, {.focused = panel::ring(ui::rgb(colours.ring), 2)}, std::move(a));
}

ui::Element Pet::button(std::string label, Action a, bool disabled) {
    const auto colours = panel::primary(palette);
    auto b = primary_button(label, ui::rgb(disabled ? colours.disabled_background : colours.background),
                            ui::rgb(disabled ? colours.disabled_label : colours.label));
    b.child_text(std::move(label));
    // As in labelled_control, the disabled button returns before any listener or focus is added.
    if (disabled) return b;
    return clickable(b,
                     {.hover = panel::background(ui::rgb(colours.hover), 1),
                      .press = panel::background(ui::rgb(colours.pressed), 1),
                      .focused = panel::ring(ui::rgb(colours.ring), 2)},
                     std::move(a));
}

ui::Element Pet::header() {
    const auto accent = ui::rgb(palette.accent);
    auto h = ui::row()
                 .id("dismiss")
                 .label("Cerrar aviso")
                 .padding(6, 8)
                 .radius(6)
                 .items(ui::Align::Center)
                 .size(14)
                 .weight(600)
                 .color(accent)
                 .child_text("Ocultar");
    return clickable(h,
                     {.hover = panel::background(accent, panel::tint::accent_hover),
                      .press = panel::background(accent, panel::tint::header_press),
                      .focused = panel::ring(accent, 1)},
                     [](Pet& pet, const ui::ClickEvent&, ui::Window& w) {
                         // The notice is dismissed by emptying its text directly, without an
                         // Action, so notify has to ask for the redraw here.
                         pet.workspace.message.clear();
                         w.notify();
                     });
}

ui::Element Pet::add_symbol_button() {
    const auto accent = ui::rgb(palette.accent);
    auto plus = ui::row()
                    .id("add-symbol")
                    .label("Agregar un símbolo a mi lista")
                    .width(28)
                    .height(28)
                    .shrink(0)
                    .items(ui::Align::Center)
                    .justify(ui::Justify::Center)
                    .radius(6)
                    .size(18)
                    .weight(600)
                    .color(accent)
                    .child_text("+");
    // AddSymbol is built inside the listener, which therefore captures nothing. It still goes
    // through send_counted, so a page opened by a pointer click is counted and one opened by
    // keyboard isn't.
    return clickable(
        plus,
        {.hover = panel::background(accent, panel::tint::add_symbol_hover),
         .press = panel::background(accent, panel::tint::add_symbol_press),
         .focused = panel::ring(accent, 2)},
        [](Pet& pet, const ui::ClickEvent& e, ui::Window& w) { pet.send_counted(Action::AddSymbol{}, e, w); });
}

// Fills its parent and blocks the mouse, so a press outside the menu doesn't also reach the
// controls underneath. The menu has to be painted above it to stay usable.
ui::Element Pet::menu_backdrop(std::string id, Action closes) {
    return ui::box()
        .id(std::move(id))
        .absolute()
        .inset(0.f)
        .block_mouse()
        .on_mouse_down(ui::MouseButton::Left,
                       tree_listener([closes = std::move(closes)](Pet& pet, const ui::MouseEvent&, ui::Window& w) {
                           // The menu closes on the press, without waiting for a full click, and
                           // the action is sent directly, so this path never adds to page_flips.
                           pet.action(closes, w);
                       }));
}
