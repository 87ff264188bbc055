/*
 * Turns a tray::State into the native menu, and a pick in that menu back into an Action. menu_rows
 * derives the rows from the state alone; Handle::update hands them to the native side and keeps
 * their actions, and Handle::dispatch uses the picked tag to find the action to send.
 * Pet::sync_tray refreshes the state and rebuilds, so rows and stored actions change together.
 */
#include "src/mac_menu.h"
#include <fmt/format.h>
#include "native/menu.h"
#include "src/main.h"

namespace tray {
namespace {

constexpr int appearance = 2, position = 3, camera = 4;

Row item(std::string title, std::optional<Action> action, int group = 0, bool checked = false) {
    return {std::move(title), std::move(action), group, checked};
}
Row separator() { return {}; }

} // namespace

std::vector<Row> menu_rows(const State& s) {
    std::vector<Row> rows;
    rows.push_back(item(s.market, std::nullopt));
    rows.push_back(item(s.status, std::nullopt));
    // While paused the row keeps its place but loses its action, which disables it.
    rows.push_back(item("Actualizar", s.paused ? std::nullopt : std::optional<Action>(Action::Refresh{})));
    rows.push_back(separator());
    rows.push_back(
        item(s.unread > 0 ? fmt::format("Movimientos ({})", s.unread) : "Movimientos", Action::OpenActivity{}));
    rows.push_back(item("Mi lista", Action::OpenWatchlist{}));
    rows.push_back(item("Editar mi lista…", Action::EditList{}));
    rows.push_back(item("Favoritos de WEZ…", Action::Favorite{FavoriteAction::Open}));
    rows.push_back(item("Alertas", Action::OpenAlerts{}));
    rows.push_back(item("Demo", Action::DemoAlert{true}));
    rows.push_back(item("Probar alerta de venta", Action::DemoAlert{false}));
    rows.push_back(item("Escribile a Lumo…", Action::OpenChat{}));
    rows.push_back(separator());
    // The check mark means practice is off, and the action carries the value to switch to: with
    // practice on, the row is unchecked and sends SetPractice{false}.
    rows.push_back(item("Enviar órdenes a WEZ", Action::SetPractice{!s.practice}, 0, !s.practice));
    // Outside practice, or while paused, the whole submenu goes, heading included.
    if (s.practice && !s.paused) {
        rows.push_back(item("Cámara y gestos", std::nullopt, camera));
        rows.push_back(item("Comprar…", Action::GestureTrade{true}, camera));
        rows.push_back(item("Vender…", Action::GestureTrade{false}, camera));
    }
    rows.push_back(separator());
    rows.push_back(item("Apariencia", std::nullopt, appearance));
    rows.push_back(item("Sistema", Action::SetTheme{Theme::System}, appearance, s.theme == Theme::System));
    rows.push_back(item("Claro", Action::SetTheme{Theme::Light}, appearance, s.theme == Theme::Light));
    rows.push_back(item("Oscuro", Action::SetTheme{Theme::Dark}, appearance, s.theme == Theme::Dark));
    rows.push_back(item("Posición", std::nullopt, position));
    // Any dock value other than 0 or 1 counts as free, so exactly one of the three rows is
    // checked.
    rows.push_back(item("Libre", Action::Dock{2}, position, s.dock != 0 && s.dock != 1));
    rows.push_back(item("Asomar por la izquierda", Action::Dock{0}, position, s.dock == 0));
    rows.push_back(item("Asomar por la derecha", Action::Dock{1}, position, s.dock == 1));
    rows.push_back(item("Reducir movimiento", Action::ToggleReduceMotion{}, 0, s.reduce_motion));
    rows.push_back(item(s.paused ? "Reanudar seguimiento" : "Pausar seguimiento", Action::TogglePause{}));
    rows.push_back(item(s.visible ? "Ocultar mascota" : "Mostrar mascota", Action::ToggleVisible{}));
    rows.push_back(separator());
    rows.push_back(item("Salir de WEZ Pet", Action::Quit{}));
    return rows;
}

namespace mac {

void Handle::update() {
    const auto wordmark = native::wordmark_png();
    pet_menu_begin(wordmark.data(), wordmark.size());
    actions.clear();
    for (auto& row : menu_rows(shown)) {
        // c_str() would cut the title at the NUL. Skipping before the push means the row uses up
        // no tag.
        if (row.title.find('\0') != std::string::npos) continue; // the native side could not show it
        int tag = 0;
        if (row.action) {
            actions.push_back(std::move(*row.action));
            // The size after the push is index + 1, leaving 0 for rows without an action.
            // Unpaused, "Actualizar" gets 1 and "Movimientos" 2; paused, "Movimientos" gets 1.
            tag = int(actions.size());
        }
        pet_menu_add(row.title.c_str(), tag, row.group, row.checked);
    }
}

void Handle::dispatch() {
    const int tag = pet_menu_action();
    // A pick made on an older menu indexes the current list, as the tags are per build.
    if (tag <= 0 || std::size_t(tag) > actions.size()) return;
    sender.send(actions[std::size_t(tag) - 1]); // a closed channel drops it
}

} // namespace mac

mac::Handle Menu::spawn(State initial, runtime::Sender<Action> sender) {
    mac::Handle handle{{}, std::move(sender), std::move(initial)};
    handle.update();
    return handle;
}

} // namespace tray

void Pet::sync_tray() {
    if (!tray) return;
    // Must come before update(), which reads only `shown`.
    tray->shown = tray_state;
    tray->update();
}
