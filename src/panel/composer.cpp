// The open panel: the header strip with the market hours or the notice, the tabs, the current
// page, the voice bar, the gesture blocker and the resize grip, in one rounded card. Built from
// Pet on every redraw; it changes nothing itself but the notice its "Ocultar" clears.
#include "src/panel.h"

#include <array>
#include <initializer_list>
#include <fmt/format.h>
#include "src/main.h"

namespace {

using namespace std::chrono_literals;

// Leaves room for the tallest contents: the skyline is 52 high, and a notice of three 16-pixel
// lines takes 48.
constexpr float header_height = 56;
constexpr float tab_height = 32;

// The skyline tower's colour in the light and the dark appearance.
constexpr std::uint32_t tower_light = 0x070542, tower_dark = 0x5149CE;

struct Tab {
    const char* label;
    Action action;
    std::uint16_t pages; // bit n set: PanelPage n lights this tab
};

// Folds pages into a mask: a page with value 3 adds 1 << 3, which is 8. Values must stay below 16,
// since the cast to 16 bits would drop a higher bit and its tab would never light.
constexpr std::uint16_t pages_of(std::initializer_list<PanelPage> pages) {
    std::uint16_t bits = 0;
    for (PanelPage page : pages) bits |= std::uint16_t(1u << std::uint8_t(page));
    return bits;
}

// Each tab stays lit on the pages reached from it: the list with its editor, the favourites and
// the trades of its instruments; the alerts with the form, the picker and the written request.
constexpr std::uint16_t watchlist_pages =
    pages_of({PanelPage::Watchlist, PanelPage::ListEditor, PanelPage::Favorites, PanelPage::Simulation,
              PanelPage::Purchase, PanelPage::SimulationReview, PanelPage::SimulationConfirmed});
// No page stands in two of the three masks, so at most one tab is lit. A new page needs an entry
// in one of them as well as a case in page_body.
constexpr std::uint16_t alert_pages =
    pages_of({PanelPage::Alerts, PanelPage::Chat, PanelPage::AlertForm, PanelPage::AlertPicker});
constexpr std::uint16_t activity_pages = pages_of({PanelPage::Activity});

// Shifts the page's bit down to position 0 and masks off the others: with bits 1 and 3 set, page 3
// gives 1 and page 2 gives 0.
bool lit(std::uint16_t pages, PanelPage page) { return (pages >> std::uint8_t(page)) & 1u; }

// The page fade's opacity runs from 0.6 to 1.
constexpr float fade_floor = 0.6f;

} // namespace

// The first match wins, so the order is a ranking: a pause hides an account error, which hides
// partial data, which hides the missing list. None of them leaves the line to the market hours.
std::optional<std::string> Pet::status_caption() const {
    if (tray_state.paused) return "Seguimiento en pausa";
    if (account)
        if (const auto* error = std::get_if<watcher::Account::Error>(&account->v)) return error->text;
    if (workspace.partial) return "Datos parciales";
    if (account && std::holds_alternative<watcher::Account::Connected>(account->v) && workspace.no_broker_list)
        return "Sin lista de WEZ";
    return std::nullopt;
}

// An absent session counts as closed for the skyline, yet shows no badge, as "Cerrado" would claim
// something unknown.
ui::Element Pet::market_hours() {
    const bool open = session && session->open;
    auto title = panel::row().justify(ui::Justify::Start).gap(8).child(panel::heading("Wall Street"));
    if (session)
        title.child(ui::box()
                        .size(13)
                        .color(ui::rgb(open ? palette.rise : palette.secondary))
                        .child_text(open ? "Abierto" : "Cerrado"));
    std::string line = "Sin horario";
    // A status caption displaces the hours but not the badge: while paused in an open session, the
    // title still says "Abierto" above "Seguimiento en pausa".
    if (auto caption = status_caption()) line = std::move(*caption);
    else if (session) line = session->label + " AR";
    auto lines =
        ui::column()
            .flex_1()
            .min_width(0)
            .gap(2)
            .child(std::move(title))
            .child(small(std::move(line)).size(12).line_height(16).color(ui::rgb(palette.secondary)).truncate());
    const ui::Color tower = ui::rgb(panel::light(palette) ? tower_light : tower_dark);
    auto strip = ui::row().id("market-hours").flex_1().min_width(0).gap(8).items(ui::Align::Center);
    strip.child(panel::skyline(ui::rgb(palette.background), ui::rgb(palette.accent), tower, open)
                    .id("skyline")
                    .width(68)
                    .height(52)
                    .shrink(0));
    strip.child(std::move(lines));
    return strip;
}

// Takes the place of market_hours in the header while there is a message. The text wraps to three
// lines at most, which is what the strip's height can hold.
ui::Element Pet::notice() {
    return ui::row()
        .id("notice")
        .flex_1()
        .min_width(0)
        .gap(8)
        .items(ui::Align::Center)
        .child(small(workspace.message)
                   .id("notice-text")
                   .flex_1()
                   .min_width(0)
                   .wrap()
                   .size(13)
                   .line_height(16)
                   .color(ui::rgb(palette.text))
                   .line_clamp(3))
        .child(ui::column().items(ui::Align::Center).justify(ui::Justify::Center).child(header()));
}

ui::Element Pet::tabs() {
    const std::array<Tab, 3> tabs{{
        {"Mi lista", Action::OpenWatchlist{}, watchlist_pages},
        {"Alertas", Action::OpenAlerts{}, alert_pages},
        {"Movimientos", Action::OpenActivity{}, activity_pages},
    }};
    auto bar = panel::row().id("tabs").height(tab_height).shrink(0);
    // Each tab is lit from the current page on every draw, so there is no separate selected tab to
    // keep in step.
    for (const auto& t : tabs) bar.child(tab(t.label, t.action, lit(t.pages, page)));
    return bar;
}

// The body of the current page.
ui::Element Pet::page_body(ui::Window& w) {
    switch (page) {
    case PanelPage::Watchlist: return market(w);
    case PanelPage::Alerts: return alerts(w);
    case PanelPage::Activity: return activity_page();
    case PanelPage::ListEditor: return editor(w);
    case PanelPage::AlertPicker: return alert_picker();
    case PanelPage::Chat: return command_form(w);
    case PanelPage::Favorites: return favorites_view(w);
    case PanelPage::AlertForm: return alert_form(w);
    // The same page shows one of two forms depending on practice mode, so switching the mode
    // changes the body without a change of page.
    case PanelPage::Simulation: return tray_state.practice ? simulation_page() : purchase_form();
    case PanelPage::SimulationReview:
    case PanelPage::SimulationConfirmed: return simulation_review_page();
    case PanelPage::Purchase: return purchase_page();
    // A page without a case gets an empty column, which keeps the card's layout intact.
    default: return panel::column();
    }
}

ui::Element Pet::panel(ui::Window& w) {
    const auto& f = desktop.frame;
    // With the mascot on top, the card starts window_extra pixels down to leave room for it;
    // otherwise it starts at the window's top edge.
    const bool below = f.sprite_y == 0; // the mascot sits on top, the panel under it
    const bool dark = !panel::light(palette);
    const float card_opacity = !glass ? 1.f : dark ? panel::tint::glass_card_dark : panel::tint::glass_card_light;
    const bool moving = desktop.drag && std::holds_alternative<desktop::Drag::Panel>(desktop.drag->kind);
    auto card = ui::column()
                    .id("panel")
                    .absolute()
                    .left(0.f)
                    .top(below ? float(desktop::position::window_extra) : 0.f)
                    .width(float(f.width))
                    .height(float(f.height))
                    .cursor(moving ? ui::Cursor::ClosedHand : ui::Cursor::OpenHand)
                    .background(ui::rgb(palette.background).with_alpha(card_opacity))
                    .radius(float(desktop::card_radius))
                    .clip()
                    .font("Barlow")
                    .tabular()
                    .size(15)
                    .line_height(20)
                    .color(ui::rgb(palette.text))
                    .on_mouse_down(ui::MouseButton::Left,
                                   tree_listener([](Pet& pet, const ui::MouseEvent& e, ui::Window& window_) {
                                       pet.press_panel(e, window_);
                                   }));
    // The outline is for the opaque card; over the glass it is left out.
    if (!glass) card.border(1, ui::rgb(palette.border));

    auto header_strip = panel::strip(header_height).id("header").padding_right(8).gap(8);
    header_strip.child(workspace.message.empty() ? market_hours() : notice());
    header_strip.child(control("×", Action::TogglePanel{}));

    // No fade before the first page change, so the page the panel opens with appears at full
    // opacity, nor when reduced motion is asked for.
    const bool fade = workspace.page_flips > 0 && !tray_state.reduce_motion;
    auto body = page_body(w);
    // The flip count is part of the animation's name: each page change makes a new name and starts
    // the fade afresh, while redraws of the same page keep the running one. Halfway in progress
    // the opacity is 0.6 + 0.4 * 0.5, or 0.8. Without a fade the callback leaves the element
    // alone.
    body.animate(fmt::format("pet-page-{}", workspace.page_flips),
                 ui::Animation{.duration = fade ? 120ms : 1ms, .easing = ui::ease_out_quint},
                 [fade](ui::Element& e, float progress) {
                     if (fade) e.opacity(fade_floor + (1 - fade_floor) * progress);
                 });
    auto wrapper = ui::box().id("page").flex_1().min_height(0).clip().child(std::move(body));
    if (glass) wrapper.background(ui::rgb(palette.background).with_alpha(panel::tint::glass_page));

    // The order is the layout from top to bottom. The page wrapper takes the height that the
    // header, the tabs and the voice bar leave over, and clips what does not fit.
    card.child(std::move(header_strip)).child(tabs()).child(std::move(wrapper)).child(voice_bar());
    // Added after the content and before the resize handle, so during a gesture it covers the
    // former and leaves the grip above it.
    if (workspace.gesture) card.child(ui::box().id("gesture-blocker").absolute().inset(0.f).block_mouse());
    card.child(resize_handle());

    // Only a click on the mascot fades the panel in, and only over the glass.
    const bool open_fade = glass && workspace.click_opened && !tray_state.reduce_motion;
    // The name is constant, unlike the page's, so redraws and page changes do not replay the
    // opening fade.
    card.animate("panel-open", ui::Animation{.duration = open_fade ? 160ms : 1ms, .easing = ui::ease_out_quint},
                 [open_fade](ui::Element& e, float progress) {
                     if (open_fade) e.opacity(progress);
                 });
    return card;
}
