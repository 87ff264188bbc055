// The list editor page: the draft list with its reorder handles and remove toggles, or the
// search for symbols to add, between a header with "Cancelar" and "Guardar acá" and a footer
// that depends on the mode. Built from Pet on every redraw; its listeners only edit the draft.
#include "src/panel.h"

#include <algorithm>
#include <fmt/format.h>
#include "src/main.h"
#include "src/strings.h"

// A row of the draft list, a search candidate already in the draft, or one to add.
enum class EditRowKind : std::uint8_t { Listed, Included, Offered };

namespace {

// The cap limits the rows built, not the search: candidates still collects everything, which is
// what makes the count of the remaining ones exact.
constexpr std::size_t row_cap = 40; // search rows shown; the rest are counted in one line

// Each candidate owns its key, so the list doesn't depend on the draft or on the search result it
// was filled from. in_draft decides between an Included and an Offered row.
struct Candidate {
    std::string key;
    bool in_draft = false;
};

// An exact, case-sensitive comparison by linear scan. It runs once or more per row, which suits
// lists of the size a person edits by hand.
bool contains(const std::vector<std::string>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// What the search offers, best first: matches of the entry's text, or with no text the keys
// added in this edit (newest first) and then everything else still to add.
std::vector<Candidate> candidates(const Pet& pet) {
    const auto& draft = pet.workspace.draft;
    std::vector<Candidate> found;
    // Text made only of spaces counts as no text here, although editor() already shows the search
    // for it. The user then sees the same offer as with an empty entry.
    if (!strings::blank(pet.workspace.input)) {
        for (auto& key : pet.instrument_candidates(catalog::Book::Included)) {
            // Membership has to be tested before the next line moves the key out; afterwards the
            // string can no longer be relied on.
            const bool in_draft = contains(draft, key);
            found.push_back({std::move(key), in_draft});
        }
        return found;
    }
    // Walking backwards puts the newest first, because the toggle appends to the draft. With A and
    // B saved and a draft of A, B, C, D, this yields D, then C; A and B are skipped as already
    // saved.
    for (auto it = draft.rbegin(); it != draft.rend(); ++it)
        if (!contains(pet.book.keys, *it)) found.push_back({*it, true});
    // These are marked as not in the draft without a check, so the list relies on Book::Excluded
    // leaving out keys that are already there.
    for (auto& key : pet.instrument_candidates(catalog::Book::Excluded)) found.push_back({std::move(key), false});
    return found;
}

// Returns a pointer into pet.quotes, or null if no quote has the key. It holds only until that
// vector changes, so use it within the same build and don't store it in a listener.
const watcher::Quote* quote_of(const Pet& pet, std::string_view key) {
    auto it =
        std::find_if(pet.quotes.begin(), pet.quotes.end(), [&](const watcher::Quote& q) { return q.has_key(key); });
    return it == pet.quotes.end() ? nullptr : &*it;
}

ui::Element text_line(std::string text, float size, float line_height) {
    return ui::box().size(size).line_height(line_height).child_text(std::move(text));
}

// The id is fixed, which works because the editor's branches exclude each other: at most one empty
// state is in the tree.
ui::Element empty_state(Pet& pet, std::string heading, std::string text) {
    return ui::column()
        .id("editor-empty")
        .items(ui::Align::Center)
        .padding(20, 8)
        .gap(4)
        .child(panel::heading(std::move(heading)).size(14))
        .child(pet.small(std::move(text)).size(12));
}

// The toggle's look per row kind: content colour, resting, hover and pressed tints.
struct ToggleLook {
    // The colour is kept opaque; the three floats are opacities applied to it for each state.
    ui::Color tint;
    float rest, hover, press;
};

// A Listed row rests at 0, and edit_toggle draws no resting background for it: its cross is plain
// until hovered. The other two kinds show a faint tint at rest.
ToggleLook toggle_look(const tray::Palette& p, EditRowKind kind) {
    switch (kind) {
    case EditRowKind::Listed:
        return {ui::rgb(p.fall), 0, panel::tint::editor_remove_hover, panel::tint::editor_remove_press};
    case EditRowKind::Included:
        return {ui::rgb(p.rise), panel::tint::editor_check_rest, panel::tint::editor_check_hover,
                panel::tint::editor_check_press};
    case EditRowKind::Offered: break;
    }
    return {ui::rgb(p.accent), panel::tint::editor_add_rest, panel::tint::editor_add_hover,
            panel::tint::editor_add_press};
}

} // namespace

namespace panel {

// Three bars 2 high with two gaps of 2 make a grip 12 wide and 10 high.
ui::Element grip(ui::Color colour) {
    auto bars = ui::column().shrink(0).gap(2);
    // A radius far larger than half the bar's height just gives fully rounded ends.
    for (int i = 0; i < 3; ++i) bars.child(ui::box().width(12).height(2).radius(9999).background(colour));
    return bars;
}

// Draws the card under the pointer from the drag payload alone, which is why DragSymbol carries a
// palette and a width. Font and colours are set here for the same reason. The 16 taken off is the
// list's padding of 8 on each side, so a frame 360 wide gives a card of 344.
ui::Element drag_card(const DragSymbol& d) {
    const std::string ticker(book::ticker(d.symbol));
    return ui::row()
        .id("drag-card")
        .width(d.width - 16)
        .height(40)
        .padding(0, 8)
        .items(ui::Align::Center)
        .gap(8)
        .radius(6)
        .background(ui::rgb(d.palette.background))
        .border(1, ui::rgb(d.palette.accent))
        .shadow(ui::Shadow::Medium)
        .font("Barlow")
        .weight(600)
        .size(14)
        .color(ui::rgb(d.palette.text))
        .child(ui::row()
                   .id("drag-grip")
                   .width(20)
                   .shrink(0)
                   .justify(ui::Justify::Center)
                   .child(grip(ui::rgb(d.palette.accent))))
        .child(mark(ticker, 20).shrink(0))
        .child_text(ticker);
}

std::string instrument_detail(std::string_view key, const watcher::Quote* quote, bool has_price) {
    const auto parts = book::key_parts(key);
    std::string text = "Cripto";
    // A key with fewer than three parts is described as "Cripto"; from three on, it shows market
    // and currency, and the type if there is one.
    if (parts.count >= 3) {
        text = parts.type.empty() ? fmt::format("{} · {}", parts.market, parts.shown_currency())
                                  : fmt::format("{} · {} · {}", parts.market, parts.shown_currency(), parts.type);
    }
    // A missing quote isn't the same as a missing price: display_quote may have supplied one, and
    // then "Sin cotización" would contradict the figure shown in the same row.
    if (!quote) return has_price ? text : text + " · Sin cotización";
    // The name is added only when it tells something new. A quote named "abc" for the ticker "ABC"
    // adds nothing, since case is ignored.
    if (!quote->name.empty() && !strings::equal_ignoring_ascii_case(quote->name, parts.ticker))
        text += " · " + quote->name;
    return text;
}

} // namespace panel

// The handle of a draft row: the arrow keys move the key up and down the draft.
ui::Element Pet::reorder_handle(const std::string& key, const std::string& ticker) {
    auto handle = ui::row()
                      .id("reorder")
                      .width(20)
                      .height(28)
                      .shrink(0)
                      .items(ui::Align::Center)
                      .justify(ui::Justify::Center)
                      .radius(6)
                      .focusable()
                      .focused(panel::ring(ui::rgb(palette.accent), 2))
                      .label(fmt::format("Reordenar {}. Usá las flechas arriba y abajo.", ticker))
                      .role(ui::Role::Button)
                      .child(panel::grip(ui::rgb(palette.muted)));
    // The listener captures the key, not the row's position, and looks the key up at each press,
    // so it acts on the place the key has at that moment.
    handle.on_key_down(tree_listener([key](Pet& pet, const ui::KeyEvent& e, ui::Window& w) {
        if (e.key != "up" && e.key != "down") return;
        // Other keys have already returned, so they still travel on to the handlers above. The
        // arrows stop here even at the ends of the list, so they don't trigger anything else.
        w.stop_propagation();
        auto& draft = pet.workspace.draft;
        auto at = std::find(draft.begin(), draft.end(), key);
        if (at == draft.end()) return;
        // The neighbour is checked before the swap, so the first row can't go up nor the last one
        // down. In A, B, C, pressing up on B gives B, A, C; pressing up again changes nothing and
        // asks for no redraw.
        if (e.key == "up" && at != draft.begin()) std::iter_swap(at, at - 1);
        else if (e.key == "down" && at + 1 != draft.end()) std::iter_swap(at, at + 1);
        else return;
        w.notify();
    }));
    return handle;
}

// A draft row is dragged by a press anywhere on it and takes the rows dropped on it.
void Pet::reorder_by_drag(ui::Element& row, const std::string& key, std::size_t position) {
    const auto accent = ui::rgb(palette.accent);
    // A press on the row reorders; it must not also start moving the panel.
    row.block_mouse().cursor(ui::Cursor::OpenHand);
    // The payload is a copy made when the row is built, so the card can be drawn without reaching
    // back into Pet.
    row.on_drag<panel::DragSymbol>(panel::DragSymbol{key, unsigned(position), palette, float(desktop.frame.width)},
                                   [](const panel::DragSymbol& d) { return panel::drag_card(d); });
    // The row whose position equals the dragged index is the source and is dimmed; another row
    // under the pointer is tinted as the place to drop.
    row.drag_over<panel::DragSymbol>([position, accent](ui::Style& s, const panel::DragSymbol& d) {
        if (d.index == position) s.opacity = 0.4f;
        else s.background = accent.with_alpha(panel::tint::editor_drop_target);
    });
    row.on_drop<panel::DragSymbol>(tree_listener([key](Pet& pet, const panel::DragSymbol& d, ui::Window& w) {
        // Both ends of the move are given as keys, so the drop doesn't depend on positions
        // recorded when the drag began. Only the draft changes; book.keys stays as it was.
        book::reorder(pet.workspace.draft, d.symbol, key);
        w.notify();
    }));
}

namespace {

// The ticker over its detail line, "Nuevo" first for a key not yet saved in the list.
ui::Element edit_names(Pet& pet, const std::string& key, const std::string& ticker, EditRowKind kind, bool has_price) {
    // Being saved and being in the draft are separate facts. A saved key taken off the draft is
    // Offered, and gets neither "En tu lista" nor "Nuevo".
    const bool saved = contains(pet.book.keys, key);
    std::string detail = panel::instrument_detail(key, quote_of(pet, key), has_price);
    if (kind == EditRowKind::Included && saved) detail = "En tu lista · " + detail;
    // min_width(0), here and on the detail text, lets the line become narrower than its content so
    // that truncate can cut it. "Nuevo" has shrink(0) and stays whole.
    auto second = ui::row().gap(4).size(11).line_height(13).min_width(0);
    if (kind != EditRowKind::Offered && !saved)
        second.child(ui::box().shrink(0).weight(600).color(ui::rgb(pet.palette.accent)).child_text("Nuevo"));
    second.child(pet.small(std::move(detail)).size(11).line_height(13).min_width(0).truncate());
    return ui::column()
        .flex_1()
        .min_width(0)
        .child(text_line(ticker, 14, 18).weight(600).truncate())
        .child(std::move(second));
}

ui::Element edit_price(Pet& pet, const prices::DisplayQuote& shown) {
    // A converted price is marked beside its currency: with USD as the currency, the line reads
    // "USD MEP".
    const std::string currency = shown.currency + (shown.converted ? " MEP" : "");
    return ui::column()
        .id("edit-price")
        .shrink(0)
        .text_align(ui::TextAlign::Right)
        .child(text_line(shown.shown_price(), 14, 18).weight(600))
        .child(pet.small(currency).size(11).line_height(13));
}

} // namespace

// The button that takes the key off the draft (a draft row, a candidate in it) or adds it.
ui::Element Pet::edit_toggle(const std::string& key, const std::string& ticker, EditRowKind kind) {
    const auto look = toggle_look(palette, kind);
    // Label and click both follow this one flag, so what is announced and what happens can't drift
    // apart.
    const bool removes = kind != EditRowKind::Offered;
    auto toggle = ui::row()
                      .id("toggle-symbol")
                      .width(28)
                      .height(28)
                      .shrink(0)
                      .items(ui::Align::Center)
                      .justify(ui::Justify::Center)
                      .radius(6)
                      .size(18)
                      .weight(600)
                      .label(removes ? fmt::format("Quitar {} de mi lista", ticker)
                                     : fmt::format("Agregar {} a mi lista", ticker));
    switch (kind) {
    case EditRowKind::Listed: toggle.color(ui::rgb(palette.muted)).child_text("×"); break;
    case EditRowKind::Included:
        toggle.background(look.tint.with_alpha(look.rest)).child(panel::check(look.tint).width(12).height(10.5f));
        break;
    case EditRowKind::Offered:
        toggle.color(look.tint).background(look.tint.with_alpha(look.rest)).child_text("+");
        break;
    }
    // Only the remove button's cross turns the colour of its tint.
    auto hover = kind == EditRowKind::Listed ? panel::background_and_text(look.tint, look.hover)
                                             : panel::background(look.tint, look.hover);
    // The focus mode is Kept, so no release listener hands the focus back. The click listener
    // calls take_focus itself once the draft has changed.
    clickable(toggle,
              {.hover = std::move(hover),
               .press = panel::background(look.tint, look.press),
               .focused = panel::ring(ui::rgb(palette.accent), 2),
               .focus = panel::Clickable::Focus::Kept},
              [key, removes](Pet& pet, const ui::ClickEvent&, ui::Window& w) {
                  auto& draft = pet.workspace.draft;
                  // Removing a key that is no longer there does nothing, and adding first checks
                  // that it's absent, so a repeated click before the redraw can't put the same key
                  // in twice.
                  if (removes) std::erase(draft, key);
                  else if (!contains(draft, key)) draft.push_back(key);
                  // An edit also dismisses any notice on show.
                  pet.workspace.message.clear();
                  // The toggled row may disappear or change kind in the next build, so the focus
                  // goes back to the pet, where typed keys are handled.
                  pet.take_focus(w);
                  w.notify();
              });
    return toggle;
}

// position matters only for Listed rows, where it marks the source of a drag; search rows leave it
// at 0.
ui::Element Pet::edit_row(const std::string& key, EditRowKind kind, std::size_t position, bool enter) {
    const std::string ticker(book::ticker(key));
    // Looked up once, so the detail line and the price column agree on whether there is a price.
    const auto shown = display_quote(key);
    auto row = ui::row()
                   .id(fmt::format("edit-{}", key))
                   .height(40)
                   .shrink(0)
                   .items(ui::Align::Center)
                   .gap(8)
                   .padding(2, 4, 2, 8)
                   .radius(6)
                   .hover(panel::background(ui::rgb(palette.accent), panel::tint::editor_row_hover));
    // Only draft rows get a handle and drag listeners, since the order of search results isn't the
    // user's to change.
    if (kind == EditRowKind::Listed) {
        row.child(reorder_handle(key, ticker));
        reorder_by_drag(row, key, position);
    }
    row.child(panel::mark(ticker, 20).shrink(0));
    row.child(edit_names(*this, key, ticker, kind, shown.price.has_value()));
    if (shown.price) row.child(edit_price(*this, shown));
    if (enter)
        row.child(ui::box()
                      .id("enter-badge")
                      .shrink(0)
                      .padding(0, 4)
                      .radius(4)
                      .border(1, ui::rgb(palette.border))
                      .child(small("Enter").size(11).line_height(14)));
    row.child(edit_toggle(key, ticker, kind));
    return row;
}

ui::Element Pet::editor(ui::Window&) {
    const auto& draft = workspace.draft;
    // Typed text alone is enough to enter the search. It ends only when the text is empty and
    // adding is false, so clearing the entry after "+ Agregar" keeps the search open.
    const bool search = !workspace.input.empty() || workspace.adding;
    // Vector equality includes the order, so a pure reordering counts as a change: with A, B
    // saved, a draft of B, A can be saved.
    const bool unchanged = draft == book.keys;

    // The first and last parts both have flex_1 and share the free space around the heading, which
    // keeps it near the centre though the buttons differ in width.
    auto header = panel::strip(44).padding_left(8);
    header.child(ui::row().flex_1().child(control("Cancelar", Action::Back{})));
    header.child(panel::heading(search ? "Agregar símbolo" : "Editar lista"));
    // Saving is off for an empty draft as well as for an unchanged one; the empty state in the
    // list below tells the user why.
    header.child(ui::row()
                     .flex_1()
                     .justify(ui::Justify::End)
                     .child(button("Guardar acá", Action::SaveList{}, draft.empty() || unchanged)));

    // min_height(0) lets the list be shorter than its rows, so it scrolls inside the page instead
    // of pushing the footer out.
    auto list = ui::column().id(search ? "matches" : "editor").padding(0, 8).flex_1().min_height(0).scroll_y();
    if (!search) {
        for (std::size_t i = 0; i < draft.size(); ++i) list.child(edit_row(draft[i], EditRowKind::Listed, i));
        if (draft.empty())
            list.child(empty_state(*this, "Tu lista quedó vacía", "Agregá al menos un símbolo para guardar."));
    } else {
        const auto found = candidates(*this);
        std::optional<std::string> enter;
        // The badge goes to the first match still to be added, which may not be the top row: if
        // the best match is already in the draft and the second isn't, the second carries it.
        if (!workspace.input.empty())
            if (auto first = instrument_candidates(catalog::Book::Excluded); !first.empty())
                enter = std::move(first.front());
        // The bound is the smaller of the two sizes, so a short result is never read past its end.
        for (std::size_t i = 0; i < std::min(found.size(), row_cap); ++i) {
            const auto& c = found[i];
            list.child(c.in_draft ? edit_row(c.key, EditRowKind::Included)
                                  : edit_row(c.key, EditRowKind::Offered, 0, enter && *enter == c.key));
        }
        // With 55 results, 40 rows are shown and this line reads "15 más".
        if (found.size() > row_cap)
            list.child(small(fmt::format("{} más · Escribí para acotar", found.size() - row_cap))
                           .id("editor-more")
                           .padding(8)
                           .size(12));
        // Three reasons for an empty result: real text that matched nothing, which also offers the
        // favourites; a refresh still running, when symbols may yet arrive; or nothing left to
        // add.
        if (found.empty()) {
            if (!strings::blank(workspace.input))
                list.child(
                    empty_state(*this, "Sin coincidencias en Lumo", "Probá otro nombre o agregá el ticker en WEZ.")
                        .child(control("Agregar en Favoritos WEZ", Action::Favorite{FavoriteAction::Open})));
            else if (refreshing) list.child(empty_state(*this, "Buscando símbolos…", "Esto tarda unos segundos."));
            else
                list.child(empty_state(*this, "No hay más símbolos para agregar",
                                       "Ya tenés todos los disponibles en tu lista."));
        }
    }

    // The text entry exists only in the search footer; in list mode "+ Agregar" is the way to it.
    // The drag hint needs two rows, since a single one has no order to change.
    ui::Element footer = search ? panel::row()
                                      .id("editor-footer")
                                      .shrink(0)
                                      .padding(0, 8, 6, 16)
                                      .gap(4)
                                      .child(entry("Buscar por símbolo o nombre", "").flex_1().min_width(0))
                                      .child(control("Ver mi lista", Action::SetAdding{false}))
                                : panel::strip(32)
                                      .id("editor-footer")
                                      .padding_right(8)
                                      .child(small(draft.size() >= 2 ? "Arrastrá para ordenar" : "").size(12))
                                      .child(control("Favoritos WEZ", Action::Favorite{FavoriteAction::Open}))
                                      .child(control("+ Agregar", Action::SetAdding{true}));
    // Of the three parts the list is the one that grows and scrolls, so header and footer stay in
    // view however long the draft is.
    return panel::column().child(std::move(header)).child(std::move(list)).child(std::move(footer));
}
