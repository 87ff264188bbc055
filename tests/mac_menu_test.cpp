/*
 * Checks the tray menu at two levels. The first tests treat tray::menu_rows as a plain function
 * from a State to a flat list of rows, and look rows up by title or count the checked ones in a
 * group. The last test builds the menu in Qt and follows a pick all the way: a triggered QAction
 * is noted, dispatch turns it into an Action on the channel, and update rebuilds the menu from the
 * changed state.
 */
#include "src/mac_menu.h"
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <algorithm>
#include <gtest/gtest.h>
#include "native/menu.h"
#include "native/menu_qt.h"

namespace {

using tray::Row;

// Sets just the two texts, so the tests lean on State's defaults for the rest: not paused,
// visible, nothing unread and in practice mode.
tray::State start_state() {
    tray::State s;
    s.status = "Conectando a WEZ…";
    s.market = "Wall Street abre a las 11:30";
    return s;
}

// The result points into the given vector, so it is valid only while that vector lives and is not
// reassigned. It is null when no row has the title, which the tests use to check that a row is
// absent.
const Row* find(const std::vector<Row>& rows, std::string_view title) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.title == title; });
    return it == rows.end() ? nullptr : &*it;
}

// Rows sharing a group number are alternatives, so a correct menu gives exactly 1 here.
int checked_in(const std::vector<Row>& rows, int group) {
    return int(std::count_if(rows.begin(), rows.end(), [&](const Row& r) { return r.group == group && r.checked; }));
}

TEST(TrayRows, StartMenuReadsTopToBottom) {
    const auto rows = tray::menu_rows(start_state());
    std::vector<std::string> titles;
    for (const auto& r : rows) titles.push_back(r.title);
    // The list is flat: headings such as Apariencia come just before their choices, and empty
    // titles stand between the sections.
    const std::vector<std::string> expected{"Wall Street abre a las 11:30",
                                            "Conectando a WEZ…",
                                            "Actualizar",
                                            "",
                                            "Movimientos",
                                            "Mi lista",
                                            "Editar mi lista…",
                                            "Favoritos de WEZ…",
                                            "Alertas",
                                            "Demo",
                                            "Probar alerta de venta",
                                            "Escribile a Lumo…",
                                            "",
                                            "Enviar órdenes a WEZ",
                                            "Cámara y gestos",
                                            "Comprar…",
                                            "Vender…",
                                            "",
                                            "Apariencia",
                                            "Sistema",
                                            "Claro",
                                            "Oscuro",
                                            "Posición",
                                            "Libre",
                                            "Asomar por la izquierda",
                                            "Asomar por la derecha",
                                            "Reducir movimiento",
                                            "Pausar seguimiento",
                                            "Ocultar mascota",
                                            "",
                                            "Salir de WEZ Pet"};
    EXPECT_EQ(titles, expected);
    EXPECT_FALSE(rows[0].action);
    EXPECT_FALSE(rows[1].action);
    EXPECT_TRUE(find(rows, "Salir de WEZ Pet")->action->is<Action::Quit>());
    // This row is the inverse of the practice flag: it is checked when practice is false.
    EXPECT_FALSE(find(rows, "Enviar órdenes a WEZ")->checked); // practice mode at start
}

TEST(TrayRows, StateChangesTheRows) {
    auto s = start_state();
    s.unread = 3;
    // The count is added to the title only when there is something unread; with none the row reads
    // plain Movimientos, as in the list above.
    EXPECT_TRUE(find(tray::menu_rows(s), "Movimientos (3)"));

    s = start_state();
    s.paused = true;
    s.visible = false;
    auto rows = tray::menu_rows(s);
    // A row without an action is still listed but cannot be picked.
    EXPECT_FALSE(find(rows, "Actualizar")->action);
    EXPECT_TRUE(find(rows, "Reanudar seguimiento"));
    EXPECT_TRUE(find(rows, "Mostrar mascota"));
    EXPECT_FALSE(find(rows, "Cámara y gestos"));

    s = start_state();
    s.practice = false;
    rows = tray::menu_rows(s);
    const Row* send = find(rows, "Enviar órdenes a WEZ");
    EXPECT_TRUE(send->checked);
    ASSERT_TRUE(send->action->is<Action::SetPractice>());
    // The action carries the value to switch to, not the current one: practice is false here, so
    // picking the row asks for true.
    EXPECT_TRUE(send->action->get<Action::SetPractice>()->on);
    EXPECT_FALSE(find(rows, "Comprar…"));

    const auto sell = find(tray::menu_rows(start_state()), "Probar alerta de venta");
    ASSERT_TRUE(sell->action->is<Action::DemoAlert>());
    EXPECT_FALSE(sell->action->get<Action::DemoAlert>()->buy);
}

// Goes through all nine pairs of three themes and three positions. Group 2 holds the themes and
// group 3 the positions, and neither may end up with no check or with two.
TEST(TrayRows, OneThemeAndOnePositionAreChecked) {
    for (auto theme : {tray::Theme::System, tray::Theme::Light, tray::Theme::Dark})
        for (std::uint8_t dock : {0, 1, 2}) {
            auto s = start_state();
            s.theme = theme;
            s.dock = dock;
            const auto rows = tray::menu_rows(s);
            EXPECT_EQ(checked_in(rows, 2), 1);
            EXPECT_EQ(checked_in(rows, 3), 1);
        }
    auto s = start_state();
    s.theme = tray::Theme::Dark;
    s.dock = 1;
    const auto rows = tray::menu_rows(s);
    EXPECT_TRUE(find(rows, "Oscuro")->checked);
    EXPECT_TRUE(find(rows, "Asomar por la derecha")->checked);
    // State and action share the numbering: side 0 is the left edge, and dock 1 checked the right
    // one above.
    EXPECT_EQ(find(rows, "Asomar por la izquierda")->action->get<Action::Dock>()->side, 0);
}

// The real menu, on the X server the tests run under.
void start_application() {
    // Static because QApplication keeps referring to argc and argv for as long as it exists, which
    // is beyond this function.
    static int argc = 1;
    static char name[] = "mac_menu_test";
    static char* argv[] = {name, nullptr};
    // Qt picks its platform plugin while the application is created, so this has to be set first.
    qputenv("QT_QPA_PLATFORM", "xcb");
    pet_application_start(&argc, argv);
}

// Searches depth first, going into each submenu before the next entry, and returns the first
// match. Null means that the title is nowhere in the tree.
QAction* action_titled(QMenu* menu, const QString& title) {
    for (QAction* a : menu->actions()) {
        if (a->text() == title) return a;
        if (a->menu())
            if (QAction* inner = action_titled(a->menu(), title)) return inner;
    }
    return nullptr;
}

TEST(TrayHandle, PickedRowReachesTheActionChannel) {
    start_application();
    auto [sender, receiver] = runtime::channel<Action>();
    auto handle = tray::Menu::spawn(start_state(), sender);
    // Fewer than the 31 rows of the start menu, because some carry no action, such as the two
    // information lines at the top.
    EXPECT_EQ(handle.actions.size(), 22u);

    action_titled(native::menu_for_testing(), "Probar alerta de venta")->trigger();
    // The state changes in the same tick: dispatch comes before the rebuild, so the pick counts.
    handle.dispatch();
    handle.shown.paused = true;
    handle.update();
    auto got = receiver.try_receive();
    ASSERT_TRUE(got);
    ASSERT_TRUE(got->is<Action::DemoAlert>());
    EXPECT_FALSE(got->get<Action::DemoAlert>()->buy);
    // One pick must send exactly one action, and the rebuild must not send it again.
    EXPECT_FALSE(receiver.try_receive());

    // Looked up again because update may have replaced the entries. It also shows that picks still
    // match their actions after a rebuild.
    action_titled(native::menu_for_testing(), "Oscuro")->trigger();
    handle.dispatch();
    got = receiver.try_receive();
    ASSERT_TRUE(got && got->is<Action::SetTheme>());
    EXPECT_EQ(got->get<Action::SetTheme>()->theme, tray::Theme::Dark);
    EXPECT_FALSE(action_titled(native::menu_for_testing(), "Actualizar")->isEnabled()); // paused
    handle.dispatch();                                                                  // nothing picked: nothing sent
    EXPECT_FALSE(receiver.try_receive());
}

} // namespace
