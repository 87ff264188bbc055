// The favourites page as the user sees it: one view per stage, built from the panel's kit.
// Every control sends an Action, except the review's confirm button, which confirms itself.
#include "src/panel.h"

#include <cmath>
#include <initializer_list>
#include <fmt/format.h>
#include <numbers>
#include "src/main.h"
#include "src/strings.h"

namespace {

namespace fav = panel::favorites;
using namespace std::chrono_literals;

// The waiting dot's opacity over its 0.9 s cycle: a soft pulse between 0.3 and 0.7.
float pulse(float t) {
    // The wave goes from -1 to 1. At `t` = 0.25 it is 1, which gives 0.3 + 0.4 = 0.7; at 0.75 it
    // is -1, which gives 0.3. The cube makes the swing quicker around the middle. Both ends of the
    // cycle give 0.5, so the repeat shows no jump.
    const float s = std::sin(2 * std::numbers::pi_v<float> * t);
    return 0.3f + 0.4f * ((s + s * s * s) / 2 + 1) / 2;
}
constexpr std::chrono::milliseconds pulse_cycle{900};

// A text joined from its parts in one allocation: the long lists build a few hundred ids and
// labels on every redraw.
std::string joined(std::initializer_list<std::string_view> parts) {
    // The sizes are summed first so that the appends never outgrow the reserved space. The parts
    // are only views, and their texts must live until the call returns.
    std::size_t size = 0;
    for (auto part : parts) size += part.size();
    std::string text;
    text.reserve(size);
    for (auto part : parts) text.append(part);
    return text;
}

} // namespace

// The title takes the width that the back control leaves. Its minimum width of 0 lets a long title
// be cut off instead of pushing past the bar's edge.
ui::Element Pet::favorite_bar(std::string back, std::string title) {
    return panel::strip(44)
        .padding_left(8)
        .gap(4)
        .child(control(std::move(back), Action::Back{}))
        .child(panel::heading(std::move(title)).flex_1().min_width(0).truncate());
}

// Returns the strip itself, so that a caller can add a control or a count after the text, as the
// changes and review pages do.
ui::Element Pet::favorite_caption(std::string text) {
    return panel::strip(28).padding_right(8).child(
        small(std::move(text)).size(12).line_height(16).weight(500).min_width(0).truncate());
}

// The visible label is short and repeats from row to row, such as "Quitar"; the accessible one
// names the symbol as well, so that the rows can be told apart. The caller gives the id, with an
// index where the control repeats.
ui::Element Pet::favorite_control(std::string label, std::string accessible, Action::Favorite a) {
    const auto accent = ui::rgb(palette.accent);
    auto c = ui::row();
    c.label(std::move(accessible))
        .height(28)
        .padding(0, 8)
        .shrink(0)
        .items(ui::Align::Center)
        .radius(6)
        .size(13)
        .weight(600)
        .color(accent)
        .child_text(std::move(label));
    // The index is held in 32 bits to keep the listener small, which matters because the long
    // lists make one for each row. The assertion below turns a capture that grows too large into a
    // compile error.
    auto click = [action = a.action, index = std::uint32_t(a.index)](Pet& pet, const ui::ClickEvent& e, ui::Window& w) {
        pet.send_counted(Action::Favorite{action, index}, e, w);
    };
    static_assert(panel::small_listener<decltype(tree_listener(click))>);
    return clickable(c,
                     {.hover = panel::background(accent, panel::tint::accent_hover),
                      .press = panel::background(accent, panel::tint::period_press),
                      .focused = panel::ring(accent, 2)},
                     click);
}

// The caller receives an open row and may append a button at its right end. A Neutral item keeps
// an empty sign, whose fixed width lines its symbol up with those marked "+" or "−".
ui::Element Pet::favorite_item(const fav::Item& item, fav::ItemKind kind) {
    std::string sign, detail = item.market;
    std::uint32_t colour = palette.muted;
    if (kind == fav::ItemKind::Addition) {
        sign = "+";
        colour = palette.rise;
        detail = joined({item.market, " · Alta"});
    } else if (kind == fav::ItemKind::Removal) {
        sign = "−";
        colour = palette.fall;
        detail = joined({item.market, " · Baja"});
    }
    // The row's texts are text elements themselves, with no box around each: the long lists of
    // this page build and lay out a third fewer elements so.
    auto row = panel::strip(36);
    // The symbol never shrinks, while the market text takes the remaining width and is cut off
    // first. A button added later therefore costs the detail its space, not the symbol.
    row.padding_right(8)
        .gap(8)
        .child(ui::text(std::move(sign))
                   .width(12)
                   .shrink(0)
                   .text_align(ui::TextAlign::Center)
                   .weight(600)
                   .color(ui::rgb(colour)))
        .child(ui::text(item.symbol).weight(600).size(14).shrink(0))
        .child(ui::text(std::move(detail))
                   .size(12)
                   .line_height(18)
                   .color(ui::rgb(palette.muted))
                   .flex_1()
                   .min_width(0)
                   .truncate());
    return row;
}

// Used for the three stages that wait on the worker. `cancellable` must agree with
// favorite_back(), which ignores going back while Saving, so that stage shows no cancel control.
ui::Element Pet::favorite_wait(std::string title, std::string text, bool cancellable) {
    // The strip stays even without a control, so the body has the same place in each waiting
    // stage.
    auto bar = panel::strip(44).padding_left(8);
    if (cancellable) bar.child(control("Cancelar", Action::Back{}));
    auto dot = ui::box().id("favorite-dot").width(8).height(8).radius(4).shrink(0).background(ui::rgb(palette.accent));
    // With reduced motion the dot is still drawn, only steady and at full opacity.
    if (!tray_state.reduce_motion)
        dot.animate("favorite-wait", ui::Animation{.duration = pulse_cycle, .easing = pulse, .repeat = true},
                    [](ui::Element& e, float opacity) { e.opacity(opacity); });
    // The bottom padding of 44 matches the bar's height above, so the dot and texts are centred on
    // the whole page rather than on the part below the bar.
    auto body =
        ui::column()
            .flex_1()
            .min_height(0)
            .items(ui::Align::Center)
            .justify(ui::Justify::Center)
            .gap(8)
            .padding(0, 16, 44, 16)
            .child(std::move(dot))
            .child(panel::heading(std::move(title)))
            .child(
                small(std::move(text)).size(13).wrap().text_align(ui::TextAlign::Center).color(ui::rgb(palette.muted)));
    return panel::column().child(std::move(bar)).child(std::move(body));
}

// Shared by LoadFailed and Unconfirmed. The middle text is `favorites.problem`, the failure's own
// message, and `text` explains what it means for the user's lists. Both stages use Retry, the
// action that starts again from loading the lists, so only the button's label differs.
ui::Element Pet::favorite_problem(std::string title, std::string text, std::string button_label) {
    auto words = ui::column()
                     .gap(8)
                     .child(panel::heading(std::move(title)))
                     .child(small(favorites.problem).wrap().color(ui::rgb(palette.fall)))
                     .child(small(std::move(text)).size(13).wrap());
    auto buttons = panel::row()
                       .child(control("Volver", Action::Back{}))
                       .child(button(std::move(button_label), Action::Favorite{FavoriteAction::Retry}));
    return panel::column()
        .padding(12, 16, 8, 16)
        .justify(ui::Justify::SpaceBetween)
        .child(std::move(words))
        .child(std::move(buttons));
}

// `index` must be below the number of lists; it is not checked here. The spoken label joins name
// and count, as in "Elegir Tech, 3 símbolos".
ui::Element Pet::favorite_lists(std::size_t index) {
    const auto& list = favorites.lists[index];
    const auto accent = ui::rgb(palette.accent);
    auto row = panel::strip(44)
                   .id("favorite-list", index)
                   .label(fmt::format("Elegir {}, {}", list.name, fav::symbols(list.items.size())))
                   .gap(8)
                   .border({0, 0, 1, 0}, ui::rgb(palette.border))
                   .child(panel::heading(list.name).size(15).flex_1().min_width(0).truncate())
                   .child(small(fav::symbols(list.items.size())).size(13).shrink(0))
                   .child(ui::box().color(accent).child_text("›"));
    // The listener keeps the position and not a reference to the list, because `favorites.lists`
    // may have been replaced by the time of the click. favorite_action() checks the position
    // again.
    return clickable(row,
                     {.hover = panel::background(accent, panel::tint::list_row_hover),
                      .press = panel::background(accent, panel::tint::period_press),
                      .focused = panel::ring(accent, 1)},
                     [index](Pet& pet, const ui::ClickEvent& e, ui::Window& w) {
                         pet.send_counted(Action::Favorite{FavoriteAction::ChooseList, index}, e, w);
                     });
}

// One segment of the market switch. A click changes only `favorites.market`, so the ticker already
// typed stays in the entry.
ui::Element Pet::favorite_ticker(std::size_t index) {
    const auto accent = ui::rgb(palette.accent);
    const bool chosen = index == favorites.market;
    std::string name(fav::markets[index]);
    auto segment = ui::row()
                       .id("favorite-market", index)
                       .label(fmt::format("Mercado {}", name))
                       .role(ui::Role::Option)
                       .selected(chosen)
                       .flex_1()
                       .height(ui::full)
                       .items(ui::Align::Center)
                       .justify(ui::Justify::Center)
                       .radius(4)
                       .size(14)
                       .weight(600)
                       .color(ui::rgb(chosen ? palette.accent : palette.muted))
                       .child_text(std::move(name));
    // Only the chosen segment gets a background and border; the others let the track behind them
    // show through.
    if (chosen) segment.background(ui::rgb(palette.background)).border(1, accent);
    return clickable(segment,
                     {.hover = panel::background(accent, panel::tint::accent_hover),
                      .press = panel::background(accent, panel::tint::period_press),
                      .focused = panel::ring(accent, 2)},
                     [index](Pet& pet, const ui::ClickEvent& e, ui::Window& w) {
                         pet.send_counted(Action::Favorite{FavoriteAction::ChooseMarket, index}, e, w);
                     });
}

// The click goes straight to confirm_favorites() instead of through an Action, because that method
// needs the event itself to tell a left mouse click from a keyboard one. No focus ring is given,
// in line with the keyboard being unable to confirm.
ui::Element Pet::favorite_confirm() {
    const auto colours = panel::primary(palette);
    auto b = ui::row()
                 .id("favorite-confirm")
                 .label("Guardar los cambios en WEZ")
                 .height(32)
                 .padding(0, 12)
                 .shrink(0)
                 .items(ui::Align::Center)
                 .justify(ui::Justify::Center)
                 .radius(6)
                 .size(14)
                 .weight(600)
                 .background(ui::rgb(colours.background))
                 .color(ui::rgb(colours.label))
                 .child_text("Guardar en WEZ");
    return clickable(b,
                     {.hover = panel::background(ui::rgb(colours.hover), 1),
                      .press = panel::background(ui::rgb(colours.pressed), 1)},
                     [](Pet& pet, const ui::ClickEvent& e, ui::Window& w) { pet.confirm_favorites(e, w); });
}

namespace {

// A scrolling list that fills what the page leaves.
ui::Element scroller(std::string id) { return ui::column().id(std::move(id)).flex_1().min_height(0).scroll_y(); }

} // namespace

ui::Element Pet::favorite_choice() {
    auto lists = scroller("favorite-lists");
    for (std::size_t i = 0; i < favorites.lists.size(); ++i) lists.child(favorite_lists(i));
    // The row for a new list is a child of the scroller too, so it follows the last list and
    // scrolls with it.
    lists.child(panel::strip(44).padding_left(8).child(
        favorite_control("+ Crear una lista nueva", "Crear una lista nueva en WEZ", {FavoriteAction::NewList})
            .id("favorite-create")));
    return panel::column().child(favorite_bar("Volver", "Elegí una lista de WEZ")).child(std::move(lists));
}

ui::Element Pet::favorite_naming() {
    // Without lists, going back from here leaves the page, as favorite_back() does, so the control
    // reads "Cancelar". With lists it returns to them and reads "Volver".
    const bool none = favorites.lists.empty();
    // The "Lumo" in the entry and in the hint is the name that name_favorite_list() uses for an
    // empty text; a change to one must be made in the others.
    auto body = ui::column()
                    .flex_1()
                    .min_height(0)
                    .padding(0, 16)
                    .gap(4)
                    .child(small("Nombre de la lista").size(13).line_height(16))
                    .child(entry("Lumo", "").label("Nombre de la lista"))
                    .child(small(none ? "Todavía no tenés listas en WEZ. Si no escribís un nombre, se llama Lumo."
                                      : "Si no escribís un nombre, se llama Lumo.")
                               .size(13)
                               .wrap()
                               .margin(4, 0, 0, 0));
    // "Continuar" carries no condition on the entry, since an empty name is a valid answer here.
    return panel::column()
        .child(favorite_bar(none ? "Cancelar" : "Volver", "Nueva lista en WEZ"))
        .child(std::move(body))
        .child(panel::strip(48)
                   .child(small("Se crea recién al confirmar.").size(12))
                   .child(button("Continuar", Action::Favorite{FavoriteAction::Continue})));
}

ui::Element Pet::favorite_adding() {
    auto segments = ui::row().height(32).padding(2).radius(6).background(
        ui::rgb(palette.text).with_alpha(panel::tint::segment_track));
    // The segments follow the order of `fav::markets`, so a segment's position is also the value
    // stored in `favorites.market`.
    for (std::size_t i = 0; i < fav::markets.size(); ++i) segments.child(favorite_ticker(i));
    auto body = ui::column()
                    .flex_1()
                    .min_height(0)
                    .padding(0, 16)
                    .gap(4)
                    .child(small("Ticker").size(13).line_height(16))
                    .child(entry("Ej.: GGAL", std::string(fav::markets[favorites.market])).label("Ticker"))
                    .child(small("Mercado").size(13).line_height(16).margin(8, 0, 0, 0))
                    .child(std::move(segments));
    // The button's last argument is true while the entry is blank. That is only a first check: a
    // text such as "GGAL!" gets past it and is refused by fav::manual(), which brings up the
    // message.
    return panel::column()
        .child(favorite_bar("Volver", "Agregar por ticker"))
        .child(std::move(body))
        .child(
            panel::strip(48)
                .child(small("Lo revisás antes de guardar.").size(12))
                .child(button("Agregar", Action::Favorite{FavoriteAction::Continue}, strings::blank(workspace.input))));
}

ui::Element Pet::favorite_changes() {
    const auto& m = favorites;
    const bool fresh = !m.choice;
    // The order of the tests matters: `m.choice` is read only when it holds a value, and a
    // position past the end falls back to the new list's name instead of reading outside `lists`.
    // Both branches are existing strings, so the reference copies nothing.
    const std::string& name = fresh || *m.choice >= m.lists.size() ? m.name : m.lists[*m.choice].name;
    auto bar =
        panel::strip(44)
            .padding_left(8)
            .gap(4)
            .child(control("Volver", Action::Back{}))
            .child(panel::heading(name).flex_1().min_width(0).truncate())
            .child(button("Revisar", Action::Favorite{FavoriteAction::Review}, m.add.empty() && m.remove.empty()));

    auto rows = scroller("favorite-changes");
    rows.child(favorite_caption(fresh ? "Cambios · lista nueva" : "Cambios para WEZ"));
    if (m.add.empty() && m.remove.empty())
        rows.child(panel::strip(36).child(small("Todavía no hay cambios para enviar.").size(13)));
    // Runs on from the additions into the removals without starting again, because
    // FavoriteAction::Discard expects one numbering for both. With 2 additions, the first removal
    // is number 2.
    std::size_t number = 0;
    auto planned = [&](const fav::Item& item, fav::ItemKind kind) {
        const char* what = kind == fav::ItemKind::Addition ? "alta" : "baja";
        auto line = favorite_item(item, kind).id("favorite-change", number);
        line.child(favorite_control("Descartar", joined({"Descartar la ", what, " de ", item.symbol}),
                                    {FavoriteAction::Discard, number})
                       .id("favorite-discard", number));
        rows.child(std::move(line));
        ++number;
    };
    // The additions must come first, as favorite_action() takes any number below their count for
    // an addition.
    for (const auto& item : m.add) planned(item, fav::ItemKind::Addition);
    for (const auto& item : m.remove) planned(item, fav::ItemKind::Removal);

    // The button of row `i` sends its position in this same result, which favorite_action() works
    // out again on the click. Filtering or sorting the rows only here would make the buttons
    // remove other items.
    if (auto kept = m.kept(); !kept.empty()) {
        rows.child(favorite_caption(fmt::format("Ya en WEZ · {}", kept.size())));
        for (std::size_t i = 0; i < kept.size(); ++i) {
            auto line = favorite_item(kept[i], fav::ItemKind::Neutral);
            // An item of a market the page does not know is shown without a button;
            // favorite_action() would ignore its removal anyway.
            if (fav::removable(kept[i]))
                line.child(favorite_control("Quitar", joined({"Quitar ", kept[i].symbol, " de la lista de WEZ"}),
                                            {FavoriteAction::Remove, i})
                               .id("favorite-remove", i));
            rows.child(std::move(line));
        }
    }
    // Worked out from the draft on each redraw, so an item moves from this section to the planned
    // changes as soon as it is included, and comes back when that addition is discarded.
    if (auto local = m.local_only(workspace.draft); !local.empty()) {
        rows.child(
            favorite_caption(fmt::format("Solo en Lumo · {}", local.size()))
                .child(favorite_control("Agregar todos", "Agregar a WEZ todos los símbolos que solo están en Lumo",
                                        {FavoriteAction::IncludeAll})
                           .id("favorite-include-all")));
        // As with the kept items, `i` is a position in local_only() and must stay so for
        // FavoriteAction::Include.
        for (std::size_t i = 0; i < local.size(); ++i) {
            auto line = favorite_item(local[i], fav::ItemKind::Neutral);
            line.child(favorite_control("Agregar", joined({"Agregar ", local[i].symbol, " a la lista de WEZ"}),
                                        {FavoriteAction::Include, i})
                           .id("favorite-include", i));
            rows.child(std::move(line));
        }
    }
    // "+ Por ticker" lies where the ticker page's "Agregar" does, so that the page a ticker
    // comes back to has under the pointer what took it there, never a control that undoes.
    auto footer =
        panel::strip(48)
            .id("favorite-changes-footer")
            .child(small(fav::tally(m.add.size(), m.remove.size())).size(12))
            .child(favorite_control("+ Por ticker", "Agregar un símbolo por ticker", {FavoriteAction::AddByTicker})
                       .id("favorite-ticker"));
    return panel::column().child(std::move(bar)).child(std::move(rows)).child(std::move(footer));
}

// Shows the preview's own items and list name rather than `m.add` and `m.remove`, because it is
// the preview's token that the confirm button sends. The age of the preview is not shown or
// checked here; confirm_favorites() does that on the click.
ui::Element Pet::favorite_review() {
    const auto& m = favorites;
    // Without a preview there is nothing to confirm, so an empty box is drawn and the button does
    // not appear.
    if (!m.preview) return ui::box();
    const auto& preview = *m.preview;
    auto rows = scroller("favorite-review");
    auto title = m.choice ? fmt::format("En WEZ · {}", preview.list_name)
                          : fmt::format("En WEZ · {} (lista nueva)", preview.list_name);
    // No control follows this caption, so its right padding is raised from 8 to 16 and the tally
    // stands further from the edge.
    rows.child(favorite_caption(std::move(title))
                   .padding_right(16)
                   .child(small(fav::tally(preview.add.size(), preview.remove.size())).size(12).shrink(0)));
    for (const auto& item : preview.add) rows.child(favorite_item(item, fav::ItemKind::Addition));
    for (const auto& item : preview.remove) rows.child(favorite_item(item, fav::ItemKind::Removal));

    // Uses the same draft and list as the changes page, together with the preview. A draft of 5
    // symbols that loses 2 and gains 1 it did not hold shows "En Lumo · 4 símbolos".
    const auto counts = fav::merged(workspace.draft, preview, m.chosen_items());
    const auto local = counts.local_only;
    // Spanish needs its own verb for one symbol: 0 says that all is saved with these changes, 1
    // gives "queda" and 2 or more "quedan".
    std::string stays = local == 0   ? "Se guarda con estos cambios"
                        : local == 1 ? "1 queda solo en Lumo"
                                     : fmt::format("{} quedan solo en Lumo", local);
    // The summary takes the width beside the confirm button, and both of its lines are cut off
    // when they do not fit, so the button, which does not shrink, stays whole.
    auto summary = ui::column()
                       .flex_1()
                       .min_width(0)
                       .child(small(fmt::format("En Lumo · {}", fav::symbols(counts.size)))
                                  .size(12)
                                  .line_height(16)
                                  .weight(500)
                                  .color(ui::rgb(palette.text))
                                  .truncate())
                       .child(small(std::move(stays)).size(12).line_height(16).truncate());
    auto footer = panel::strip(52)
                      .gap(12)
                      .border({1, 0, 0, 0}, ui::rgb(palette.border))
                      .child(std::move(summary))
                      .child(favorite_confirm());
    return panel::column()
        .child(favorite_bar("Volver", "Revisá antes de guardar"))
        .child(std::move(rows))
        .child(std::move(footer));
}

// The stage alone picks the view, and the views only read the page's state; it changes through the
// actions and reports. A new stage needs a case here, or the page would be an empty box.
ui::Element Pet::favorites_view(ui::Window&) {
    switch (favorites.stage) {
    case FavoriteStage::Loading:
        return favorite_wait("Buscando tus listas en WEZ…", "Solo lectura: todavía no cambia nada.", true);
    case FavoriteStage::LoadFailed:
        return favorite_problem("No pude abrir tus favoritos",
                                "No cambió nada en WEZ. Tu lista de Lumo sigue en edición.", "Reintentar");
    case FavoriteStage::ChooseList: return favorite_choice();
    case FavoriteStage::NameList: return favorite_naming();
    case FavoriteStage::Changes: return favorite_changes();
    case FavoriteStage::AddTicker: return favorite_adding();
    case FavoriteStage::Preparing: return favorite_wait("Preparando la revisión…", "Todavía no se guardó nada.", true);
    case FavoriteStage::Review: return favorite_review();
    case FavoriteStage::Saving:
        // The only wait without a cancel control: the confirmation has been sent by then and can
        // no longer be taken back from this page.
        return favorite_wait("Guardando en WEZ…", "Esperá a que termine antes de cerrar Lumo.", false);
    case FavoriteStage::Unconfirmed:
        // The button loads the lists again and resends nothing, which is what the text tells the
        // user: look at the list first, then decide.
        return favorite_problem("Guardado sin confirmar",
                                "No lo reintento por mi cuenta. Mirá cómo quedó la lista antes de volver a enviar.",
                                "Ver listas de WEZ");
    }
    return ui::box();
}
