// The "Movimientos" page: the account's movements of the last seven days, one row each with
// the instrument's mark or a badge for the kind of operation, the title, the status coloured
// by what it means, the currency and the date; or, with nothing to list, why not.
#include "src/panel.h"
#include <algorithm>
#include <array>
#include <utility>
#include "src/main.h"

namespace panel {

namespace {

constexpr std::string_view separator = " · ";
constexpr ui::Color badge_colour = ui::rgb(0x5D51FC);
constexpr float badge_size = 28;

// The kinds of operation a badge tells apart, by the title's first matching prefix.
struct BadgeKind {
    std::array<std::string_view, 4> prefixes; // empty entries match nothing
    GlyphRows glyph;
};
constexpr std::array<BadgeKind, 5> badge_kinds{{
    {{"Compra de moneda", "Venta de moneda"}, {0x0C, 0x06, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x60, 0x30}},
    {{"Depósito", "Crédito", "Compra", "Suscripción"}, {0x18, 0x18, 0x18, 0xDB, 0x7E, 0x3C, 0x18, 0x00, 0xFF}},
    {{"Extracción", "Débito", "Venta", "Rescate"}, {0x18, 0x3C, 0x7E, 0xDB, 0x18, 0x18, 0x18, 0x00, 0xFF}},
    {{"Pago", "Amortización", "Remuneración"}, {0x18, 0x7E, 0xC0, 0xC0, 0x7E, 0x03, 0x03, 0x7E, 0x18}},
    {{"Caución"}, {0x00, 0xC3, 0xC6, 0x0C, 0x18, 0x30, 0x63, 0xC3, 0x00}},
}};
constexpr GlyphRows lines_glyph{0x00, 0xFF, 0x00, 0x00, 0xFC, 0x00, 0x00, 0xFF, 0x00};

bool starts_with_any(std::string_view title, const std::array<std::string_view, 4>& prefixes) {
    return std::ranges::any_of(prefixes, [&](std::string_view p) { return !p.empty() && title.starts_with(p); });
}

bool is_ticker_character(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

} // namespace

std::optional<std::string_view> order_symbol(std::string_view title) {
    if (const auto at = title.find(separator); at != std::string_view::npos) return title.substr(at + separator.size());
    for (std::string_view prefix : {std::string_view("Compra de "), std::string_view("Venta de ")}) {
        if (!title.starts_with(prefix)) continue;
        const auto rest = title.substr(prefix.size());
        if (std::ranges::all_of(rest, is_ticker_character)) return rest;
        return std::nullopt;
    }
    return std::nullopt;
}

ui::Element operation_badge(std::string_view title) {
    const auto kind =
        std::ranges::find_if(badge_kinds, [&](const BadgeKind& k) { return starts_with_any(title, k.prefixes); });
    const GlyphRows& rows = kind == badge_kinds.end() ? lines_glyph : kind->glyph;
    return ui::box()
        .width(badge_size)
        .height(badge_size)
        .shrink(0)
        .radius(6)
        .background(badge_colour)
        .child(glyph(rows, {6, 5}, 2).width(ui::full).height(ui::full));
}

} // namespace panel

namespace {

// A movement's detail is its status, followed by " · " and the currency when it has one.
struct Detail {
    std::string status, currency;
};

Detail split_detail(std::string_view detail) {
    const auto at = detail.rfind(panel::separator);
    if (at == std::string_view::npos) return {std::string(detail), {}};
    const auto currency = detail.substr(at + panel::separator.size());
    if (currency != "ARS" && currency != "USD") return {std::string(detail), {}};
    return {std::string(detail.substr(0, at)), std::string(currency)};
}

enum class Dot : std::uint8_t { Filled, Ring };

struct StatusLook {
    std::uint32_t colour;
    Dot dot;
};

// Done, refused and under way have their own look; any other status is only reported.
StatusLook status_look(std::string_view status, const tray::Palette& palette) {
    if (status == "Ejecutado" || status == "Completado" || status == "Finalizado") return {palette.rise, Dot::Filled};
    if (status == "Rechazado") return {palette.fall, Dot::Filled};
    if (status == "Pendiente" || status == "Ejecución parcial") return {palette.text, Dot::Ring};
    return {palette.muted, Dot::Filled};
}

struct EmptyNotice {
    std::string_view title, message;
};

} // namespace

ui::Element Pet::activity_page() {
    // Neither body takes an id: the page fade is keyed by the body's place in the tree, which
    // must stay the same when movements arrive or another page follows.
    if (recent.empty()) return activity_notice();
    return panel::column()
        .child(panel::strip(32).size(12).color(ui::rgb(palette.muted)).child(ui::text("Últimos 7 días")))
        .child(activity());
}

ui::Element Pet::activity_notice() {
    EmptyNotice notice{"Cuenta sin vincular", "Vinculá tu cuenta de WEZ para ver tus movimientos."};
    if (tray_state.paused) {
        notice = {"Seguimiento en pausa", "Reanudalo para ver tu actividad."};
    } else if (!account) {
        notice = {"Consultando tu cuenta…", "Buscando movimientos recientes."};
    } else if (const auto* failed = std::get_if<watcher::Account::Error>(&account->v)) {
        notice = {"Sin conexión", failed->text};
    } else if (std::holds_alternative<watcher::Account::Connected>(account->v)) {
        notice = {"Sin movimientos", "No hubo actividad en los últimos 7 días."};
    }
    return panel::column()
        .padding_left(16)
        .padding_right(16)
        .items(ui::Align::Center)
        .justify(ui::Justify::Center)
        .text_align(ui::TextAlign::Center)
        .gap(8)
        .child(panel::heading(std::string(notice.title)).id("notice-title"))
        // A watcher's message may be long: it wraps and stops after a few lines.
        .child(small(std::string(notice.message)).id("notice-message").wrap().line_clamp(4));
}

ui::Element Pet::activity() {
    auto list = ui::column().id("activity-items").flex_1().min_height(0).scroll_y().padding_bottom(4);
    for (std::size_t i = 0; i < recent.size(); ++i) list.child(activity_row(i, recent[i]));
    return list;
}

ui::Element Pet::activity_row(std::size_t index, const watcher::RecentActivity& record) {
    const auto detail = split_detail(record.detail);
    const auto look = status_look(detail.status, palette);
    const ui::Color status_colour = ui::rgb(look.colour);
    const ui::Color muted = ui::rgb(palette.muted);

    // One item of the list, named by its movement; its texts are read after the name.
    auto row = ui::row()
                   .id("activity", index)
                   .role(ui::Role::Row)
                   .label(record.title)
                   .items(ui::Align::Center)
                   .gap(12)
                   .padding(8, 16);
    // Rows after the first trade a point of padding for their separating line: all keep one height.
    if (index > 0) row.padding_top(7).border({1, 0, 0, 0}, ui::rgb(palette.border));

    const auto symbol = panel::order_symbol(record.title);
    row.child((symbol ? panel::mark(*symbol, 28) : panel::operation_badge(record.title)).id("lead"));

    auto dot = ui::box().id("dot").width(6).height(6).radius(9999).shrink(0);
    if (look.dot == Dot::Filled) dot.background(status_colour);
    else dot.border(1, status_colour);
    auto status = ui::row()
                      .id("status")
                      .items(ui::Align::Center)
                      .gap(6)
                      .shrink(0)
                      .size(13)
                      .color(status_colour)
                      .child(dot)
                      .child(ui::text(detail.status).id("status-text"));
    auto first_line =
        ui::row()
            .id("top")
            .items(ui::Align::Start)
            .justify(ui::Justify::SpaceBetween)
            .gap(12)
            .child(ui::text(record.title).id("title").weight(600).flex_1().min_width(0).wrap().line_clamp(2))
            .child(status);
    auto second_line = panel::row()
                           .id("bottom")
                           .child(small(detail.currency).id("currency").size(12).line_height(16).color(muted))
                           .child(small(record.date).id("date").size(12).line_height(16).color(muted));
    return row.child(ui::box().id("text").flex_1().min_width(0).child(first_line).child(second_line));
}
