// Double and triple clicks from the X server on the app's own window, where the first click
// changes the page or the rows under the pointer: the later presses reach nothing the first
// click brought there. An AT-SPI client (tests/desktop/screen_reader.py) finds where things
// are, sets up the pages and reads them; every click that counts is a real one from xdotool.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>
#include "platform/files/files.h"
#include "platform/json/json.h"
#include "src/mac_menu.h"
// Xlib's macros last: they would clash with names above.
#include "tests/desktop/app_fixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How many presses of Down take the keyboard from the top of the mascot's menu, as the app
// starts, to the row with that title: Qt's menu steps over separators and disabled rows, and
// a submenu is one row.
int downs_to(std::string_view title) {
    int steps = 0;
    for (const auto& row : tray::menu_rows(tray::State{})) {
        const bool submenu = row.group != 0 && !row.action;
        if (row.group != 0 && !submenu) continue; // inside a submenu
        if (!row.action && !submenu) continue;
        ++steps;
        if (row.title == title) return steps;
    }
    return -1;
}

using x_session::Answer;

// The app with a broker key for each of its three connections, on a market held at an hour
// when New York trades, so that SPY can be bought for real once sending is on.
class DoubleClicks : public x_session::DesktopFixture {
protected:
    fs::path keys;
    std::optional<std::chrono::milliseconds> double_click_time; // the desktop's, when set

    void SetUp() override {
        ASSERT_FALSE(session.display_name().empty()) << "Xvfb did not start";
        // The list in Lumo as saved before: SPY, which the broker's lists hold too, three more
        // stocks that they do not, and a crypto asset, which no favourites list can hold.
        const auto book = session.home() / "config/wez/desktop-pet/watchlist.json";
        fs::create_directories(book.parent_path());
        ASSERT_TRUE(files::write(book,
                                 R"({"usd":false,"theme":"system","range":"Source",)"
                                 R"("keys":["NYSE:SPY:USD:ETF","NASDAQ:NVDA:USD:ACCION","NYSE:KO:USD:ACCION",)"
                                 R"("NASDAQ:MSFT:USD:ACCION","BTC"],"market_defaults_added":true,)"
                                 R"("selected":"BTC","alerts":[],"dividends":true})",
                                 files::private_mode));
        ASSERT_FALSE(session.start_session_bus().empty()) << "the session bus did not start";
        session.add_environment("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        ASSERT_NE(session.spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}), 0);
        keys = session.home() / ".config/wez/nubo-mcp";
        fs::create_directories(keys);
        const std::string key = "WEZ_API_KEY=test-key\nWEZ_TEST_TIME=2026-12-16T15:00:00Z\n";
        for (const char* name : {"pet.env", "favorites.env"})
            ASSERT_TRUE(files::write(keys / name, key, files::private_mode));
        // Orders are due on the app's own day: the purchases server keeps the real clock.
        ASSERT_TRUE(files::write(keys / "purchases.env",
                                 "WEZ_API_KEY=test-key\nWEZ_TEST_CALLS=" + (keys / "calls.log").string() + "\n",
                                 files::private_mode));
        if (double_click_time) session.set_double_click_time(*double_click_time);
        ASSERT_TRUE(session.start_app()) << "the mascot window did not appear";
    }

    // Runs the client's steps with the session's buses; its output comes back for messages.
    Answer reader(const std::vector<std::string>& steps) const { return session.screen_reader(steps); }
    void expect(const std::vector<std::string>& steps) {
        const auto answer = reader(steps);
        ASSERT_EQ(answer.status, 0) << answer.output;
    }

    // Puts the pointer in the middle of the object with that name, and waits for a poll of the
    // app to see it there.
    void point_at(const std::string& name) {
        const auto centre = session.centre_of(name);
        ASSERT_TRUE(centre) << centre.error();
        session.xdotool("mousemove " + std::to_string(centre->first) + " " + std::to_string(centre->second));
        session.settle(300ms);
    }
    // Clicks `count` times, `delay` apart, on the object with that name; then waits past the
    // double-click interval.
    void clicks(const std::string& name, int count, std::chrono::milliseconds delay) {
        ASSERT_NO_FATAL_FAILURE(point_at(name));
        session.xdotool("click --repeat " + std::to_string(count) + " --delay " + std::to_string(delay.count()) + " 1");
        session.settle(1200ms);
    }

    // Sending on from the mascot's menu, with SPY chosen, as a user turns it on.
    void send_orders() {
        ASSERT_NO_FATAL_FAILURE(expect({"press:Lumo", "shows:Cerrar panel", "press:SPY"}));
        ASSERT_NO_FATAL_FAILURE(point_at("Lumo"));
        const int windows = session.visible_windows_of_app();
        session.xdotool("click 3");
        ASSERT_TRUE(eventually([&] { return session.visible_windows_of_app() > windows; })) << "no menu opened";
        const int downs = downs_to("Enviar órdenes a WEZ");
        ASSERT_GT(downs, 0);
        std::string presses = "key --delay 60";
        for (int i = 0; i < downs; ++i) presses += " Down";
        session.xdotool(presses + " Return");
        ASSERT_TRUE(eventually([&] { return session.visible_windows_of_app() == windows; })) << "the menu stayed open";
    }
    // Where the screen reader finds the object with that name on the screen.
    x_session::Rect extents(const std::string& name) const {
        const auto answer = reader({"extents:" + name});
        x_session::Rect r;
        const auto at = answer.output.find("extents:" + name + ": ");
        if (at != std::string::npos)
            std::sscanf(answer.output.c_str() + at + name.size() + 10, "%d %d %d %d", &r.x, &r.y, &r.width, &r.height);
        return r;
    }

    std::size_t placed_orders() const {
        auto state = json::parse(files::read(keys / "market-state.json").value_or("{}"));
        return state && state->contains("orders") ? (*state)["orders"].size() : 0;
    }
    std::size_t confirmations() const {
        std::ifstream in(keys / "calls.log");
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);) count += line == "confirm_wez_purchase";
        return count;
    }
    // A picture of the app's window in the build's shots folder, for a person to look at.
    void save_shot(const std::string& name) const { EXPECT_TRUE(session.save_app_shot(name)) << name; }
};

TEST_F(DoubleClicks, OnReviewInASimulationLeaveTheReviewShown) {
    ASSERT_NO_FATAL_FAILURE(expect({"press:Lumo", "shows:Cerrar panel", "press:Comprar", "shows:Revisar"}));
    for (const auto delay : {100ms, 300ms}) {
        SCOPED_TRACE(std::to_string(delay.count()) + " ms between the clicks");
        ASSERT_NO_FATAL_FAILURE(clicks("Revisar", 2, delay));
        ASSERT_NO_FATAL_FAILURE(expect({"shows:Revisá los importes", "shows:Ver resultado", "absent:Confirmación"}));
        if (delay == 100ms) save_shot("simulation-review-after_double_click-light.png");
        ASSERT_NO_FATAL_FAILURE(expect({"press:Editar", "shows:Revisar"}));
    }
}

TEST_F(DoubleClicks, OnSendingAnOrderPlaceOneOrderAndLeaveItsNumberShown) {
    // Sending on, then SPY on the form's two steps to the review.
    ASSERT_NO_FATAL_FAILURE(send_orders());
    std::size_t orders = 0;
    for (const auto delay : {100ms, 300ms}) {
        SCOPED_TRACE(std::to_string(delay.count()) + " ms between the clicks");
        ASSERT_NO_FATAL_FAILURE(
            expect({"press:Comprar", "press:Continuar", "press:Revisar en WEZ", "shows:Enviar orden de compra a WEZ"}));
        ASSERT_NO_FATAL_FAILURE(clicks("Enviar orden de compra a WEZ", 2, delay));
        ASSERT_NO_FATAL_FAILURE(expect({"shows:Orden enviada a WEZ", "shows:Listo"}));
        session.settle(1s);
        ASSERT_NO_FATAL_FAILURE(expect({"shows:Orden enviada a WEZ"})) << "the second click did not press Listo";
        if (delay == 100ms) save_shot("purchase-placed_after_double_click-light.png");
        EXPECT_EQ(placed_orders(), ++orders) << "one order per double click";
        EXPECT_EQ(confirmations(), orders);
        ASSERT_NO_FATAL_FAILURE(expect({"press:Listo", "shows:Comprar"}));
    }
    SCOPED_TRACE("four clicks");
    ASSERT_NO_FATAL_FAILURE(
        expect({"press:Comprar", "press:Continuar", "press:Revisar en WEZ", "shows:Enviar orden de compra a WEZ"}));
    ASSERT_NO_FATAL_FAILURE(clicks("Enviar orden de compra a WEZ", 4, 100ms));
    ASSERT_NO_FATAL_FAILURE(expect({"shows:Orden enviada a WEZ", "absent:Continuar"}));
    EXPECT_EQ(placed_orders(), ++orders);
}

// The alert demo's card grows when its order opens: the second click of a double click on
// "Comprar" meets "Confirmar compra" at the same place on the screen, and presses nothing.
TEST_F(DoubleClicks, OnBuyInTheAlertDemoLeaveItsReviewShown) {
    ASSERT_NO_FATAL_FAILURE(expect({"press:Lumo", "shows:Cerrar panel", "press:Alertas", "press:Probar"}));
    for (const auto delay : {100ms, 300ms}) {
        SCOPED_TRACE(std::to_string(delay.count()) + " ms between the clicks");
        ASSERT_NO_FATAL_FAILURE(expect({"shows:Alerta de compra", "shows:Ver conversión"}));
        ASSERT_NO_FATAL_FAILURE(clicks("Comprar", 2, delay));
        ASSERT_NO_FATAL_FAILURE(expect({"shows:Revisá la compra", "shows:Confirmar compra", "missing:Confirmación"}));
        if (delay == 100ms) save_shot("alert_demo-review_after_double_click-light.png");
        ASSERT_NO_FATAL_FAILURE(expect({"press:Volver"}));
    }
}

// The gesture card by its buttons: a double click on "Revisar" leaves "Ver resultado" to be
// pressed, which one click later confirms.
TEST_F(DoubleClicks, OnReviewInTheGestureCardLeaveItsReviewShown) {
    ASSERT_NO_FATAL_FAILURE(
        expect({"press:Lumo", "shows:Cerrar panel", "press:Comprar",
                "press:Ajustar la cantidad con la cámara y gestos de la mano", "shows:No hay una cámara disponible."}));
    for (const auto delay : {100ms, 300ms}) {
        SCOPED_TRACE(std::to_string(delay.count()) + " ms between the clicks");
        ASSERT_NO_FATAL_FAILURE(clicks("Revisar", 2, delay));
        ASSERT_NO_FATAL_FAILURE(expect({"shows:Ver resultado", "shows:Editar", "missing:Confirmación",
                                        "missing:Cambió el precio. Volvé a revisarlo."}));
        if (delay == 100ms) save_shot("gesture_card-review_after_double_click-light.png");
        ASSERT_NO_FATAL_FAILURE(expect({"press:Editar", "shows:Revisar"}));
    }
    ASSERT_NO_FATAL_FAILURE(clicks("Revisar", 1, 0ms));
    ASSERT_NO_FATAL_FAILURE(clicks("Ver resultado", 1, 0ms));
    ASSERT_NO_FATAL_FAILURE(expect({"shows:Confirmación", "missing:Cambió el precio. Volvé a revisarlo."}));
}

// Planning changes for WEZ by real clicks: the page a ticker is added from comes back with
// "+ Por ticker" under the pointer, not a control that undoes; a symbol added from the end of
// the list is shown among the changes at the top.
TEST_F(DoubleClicks, ANewChangeIsShownAndNothingThatUndoesIsUnderThePointer) {
    ASSERT_NO_FATAL_FAILURE(expect({"press:Lumo", "shows:Cerrar panel", "press:Editar", "press:Favoritos WEZ",
                                    "press:Elegir Mis favoritos, 3 símbolos", "shows:Ya en WEZ · 3"}));
    ASSERT_NO_FATAL_FAILURE(clicks("Agregar un símbolo por ticker", 1, 0ms));
    session.xdotool("type --delay 80 meli");
    ASSERT_NO_FATAL_FAILURE(expect({"shows:Mercado NASDAQ", "press:Mercado NASDAQ"}));
    const auto add = extents("Agregar");
    const int x = add.x + add.width / 2, y = add.y + add.height / 2;
    ASSERT_NO_FATAL_FAILURE(clicks("Agregar", 1, 0ms));
    ASSERT_NO_FATAL_FAILURE(expect({"shows:Descartar la alta de MELI"}));
    const auto back = extents("Agregar un símbolo por ticker");
    EXPECT_TRUE(x >= back.x && x < back.x + back.width && y >= back.y && y < back.y + back.height)
        << "under the pointer at " << x << "," << y << ": " << x_session::text(back);
    save_shot("favorites-after_adding_a_ticker-light.png");

    ASSERT_NO_FATAL_FAILURE(point_at("Ya en WEZ · 3"));
    session.xdotool("click --repeat 10 --delay 30 5"); // to the end of the list
    ASSERT_NO_FATAL_FAILURE(expect({"shows:Solo en Lumo · 3"}));
    ASSERT_NO_FATAL_FAILURE(clicks("Agregar MSFT a la lista de WEZ", 1, 0ms));
    const auto shown = reader({"states:Descartar la alta de MSFT"});
    EXPECT_NE(shown.output.find("states:Descartar la alta de MSFT: push button | focusable showing"), std::string::npos)
        << shown.output;
}

// A desktop whose double clicks may be seconds apart, so that every click here comes within
// the interval of the one before it.
class SlowDoubleClicks : public DoubleClicks {
protected:
    SlowDoubleClicks() { double_click_time = 8s; }
};

// "Listo" takes the place of the send button under the pointer. A click on it after the
// pointer was moved a little, aimed again, is a first click however soon it comes: it leaves
// the page, order after order.
TEST_F(SlowDoubleClicks, OnDoneAfterAShortMoveLeaveThePlacedOrder) {
    ASSERT_NO_FATAL_FAILURE(send_orders());
    for (int order = 1; order <= 3; ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        // The form's field is named by its step, as its label beside it reads.
        ASSERT_NO_FATAL_FAILURE(expect({"press:Comprar", "field:Cantidad", "press:Continuar"}));
        const auto limit = reader({"field:Límite por unidad"});
        ASSERT_EQ(limit.status, 0) << limit.output;
        ASSERT_NO_FATAL_FAILURE(expect({"press:Revisar en WEZ", "shows:Enviar orden de compra a WEZ"}));
        const auto send = extents("Enviar orden de compra a WEZ");
        const int x = send.x + send.width - 10, y = send.y + send.height / 2;
        session.xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
        session.settle(300ms);
        session.xdotool("click 1");
        ASSERT_NO_FATAL_FAILURE(expect({"shows:Orden enviada a WEZ"}));
        const auto listo = reader({"states:Listo"});
        EXPECT_NE(listo.output.find("states:Listo: push button | focusable showing"), std::string::npos)
            << listo.output;
        const auto done = extents("Listo");
        ASSERT_TRUE(x - 4 >= done.x && x < done.x + done.width && y >= done.y && y < done.y + done.height)
            << "the press would not land on Listo at " << x - 4 << "," << y << ": " << x_session::text(done);
        session.xdotool("mousemove " + std::to_string(x - 2) + " " + std::to_string(y) + " sleep 0.016 mousemove " +
                        std::to_string(x - 4) + " " + std::to_string(y) + " sleep 0.15 click 1");
        session.settle(1s);
        ASSERT_NO_FATAL_FAILURE(expect({"missing:Orden enviada a WEZ", "shows:Comprar"}));
        EXPECT_EQ(placed_orders(), std::size_t(order));
    }
}

// Mis favoritos on the bundled server holds GGAL, AAPL and SPY; NVDA, KO and MSFT are only in
// Lumo's list.
TEST_F(DoubleClicks, ATripleClickOnAddInFavouritesAddsThatSymbolAlone) {
    ASSERT_NO_FATAL_FAILURE(expect({"press:Lumo", "shows:Cerrar panel", "press:Editar", "press:Favoritos WEZ",
                                    "press:Elegir Mis favoritos, 3 símbolos", "shows:Ya en WEZ · 3"}));
    // Scrolled to the end of the list, where taking a row out pulls the rest towards the pointer.
    ASSERT_NO_FATAL_FAILURE(point_at("Ya en WEZ · 3"));
    session.xdotool("click --repeat 10 --delay 30 5");
    ASSERT_NO_FATAL_FAILURE(expect({"shows:Solo en Lumo · 3"}));
    ASSERT_NO_FATAL_FAILURE(clicks("Agregar KO a la lista de WEZ", 3, 100ms));
    ASSERT_NO_FATAL_FAILURE(expect({"shows:Agregar NVDA a la lista de WEZ", "shows:Agregar MSFT a la lista de WEZ",
                                    "shows:Solo en Lumo · 2", "absent:Agregar KO a la lista de WEZ"}));
    save_shot("favorites-after_triple_click-light.png");
    session.xdotool("click --repeat 10 --delay 30 4"); // back to the top, where the changes are
    ASSERT_NO_FATAL_FAILURE(
        expect({"shows:Descartar la alta de KO", "absent:Descartar la alta de NVDA", "absent:Descartar la alta de MSFT",
                "shows:Quitar GGAL de la lista de WEZ", "absent:Descartar la baja de GGAL",
                "absent:Descartar la baja de AAPL", "absent:Descartar la baja de SPY"}));
    ASSERT_NO_FATAL_FAILURE(expect({"press:Revisar", "shows:1 alta"}));
}

} // namespace
