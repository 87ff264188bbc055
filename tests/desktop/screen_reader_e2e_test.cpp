// The app as a screen reader sees it: its own session bus and accessibility bus, the app with
// Qt's AT-SPI bridge switched on, and an AT-SPI client (tests/desktop/screen_reader.py) that
// finds elements by their labels and activates them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/files/files.h"
#include "tests/full_folder.h"
#include "tests/native/private_sound.h"
// Xlib's macros last: they would clash with names above.
#include "tests/desktop/app_fixture.h"

namespace {

using namespace std::chrono_literals;

using x_session::Answer;

class ScreenReader : public x_session::DesktopFixture {
protected:
    void SetUp() override {
        start_buses();
        if (HasFatalFailure()) return;
        session.write_home_file(".config/wez/nubo-mcp/favorites.env", "WEZ_API_KEY=test-key\n");
        ASSERT_TRUE(session.start_app()) << "the mascot window did not appear";
    }
    void start_buses() {
        ASSERT_FALSE(session.display_name().empty()) << "Xvfb did not start";
        ASSERT_FALSE(session.start_session_bus().empty()) << "the session bus did not start";
        session.add_environment("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        ASSERT_NE(session.spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}), 0);
    }

    // Runs the client's steps with the session's buses; its output comes back for messages.
    Answer reader(const std::vector<std::string>& steps) const { return session.screen_reader(steps); }

    int window_top() const { return session.geometry(session.app_window()).y; }

    // A pointer click in the middle of the object with that name, where the screen reader finds it.
    void click(const std::string& name) {
        const auto centre = session.centre_of(name);
        ASSERT_TRUE(centre) << centre.error();
        session.xdotool("mousemove " + std::to_string(centre->first) + " " + std::to_string(centre->second));
        session.settle(200ms); // a poll sees the pointer first
        session.xdotool("click 1");
        session.settle(200ms);
    }
    // Key presses on the window that has the keyboard, as a user types them.
    void keys(const std::string& names) {
        session.xdotool("key --delay 120 " + names);
        session.settle(200ms);
    }
    void expect(const std::vector<std::string>& steps) {
        const auto answer = reader(steps);
        ASSERT_EQ(answer.status, 0) << answer.output;
    }
    // What one printing step (focused, extents:, text:) said, after its "step: ".
    std::string said(const std::string& step) const {
        const auto answer = reader({step});
        const auto at = answer.output.find(step + ": ");
        if (answer.status != 0 || at == std::string::npos) return "<" + answer.output + ">";
        const auto from = at + step.size() + 2;
        return answer.output.substr(from, answer.output.find('\n', from) - from);
    }
    // A picture of the app's window in the build's shots folder, for a person to look at.
    void save_shot(const std::string& name) const { EXPECT_TRUE(session.save_app_shot(name)) << name; }
    // The focused object's role and name, "role | name".
    std::string focus() const {
        const std::string focused = said("focused");
        return focused.substr(0, focused.rfind(" | "));
    }
};

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    int bottom() const { return y + height; }
};
Box box_of(const std::string& text) {
    Box b;
    std::sscanf(text.c_str() + (text.rfind(" | ") == std::string::npos ? 0 : text.rfind(" | ") + 3), "%d %d %d %d",
                &b.x, &b.y, &b.width, &b.height);
    return b;
}

TEST_F(ScreenReader, FindsTheMascotAndThePanelsControlsByLabelAndActivatesThem) {
    const int closed_top = window_top();
    // The mascot is a button named after Lumo; pressing it opens the panel, which the window's
    // move upwards shows (the panel opens above the sprite near the bottom of the screen).
    auto opened = reader({"press:Lumo", "shows:Cerrar panel", "selected:Mi lista"});
    ASSERT_EQ(opened.status, 0) << opened.output;
    for (int i = 0; i < 100 && window_top() == closed_top; ++i) session.settle(50ms);
    EXPECT_LT(window_top(), closed_top);

    // A tab is a page tab; pressing it changes the page, and the tab reads as selected.
    auto moved = reader({"press:Movimientos", "selected:Movimientos"});
    EXPECT_EQ(moved.status, 0) << moved.output;
    EXPECT_NE(moved.output.find("press:Movimientos: page tab"), std::string::npos) << moved.output;

    // The close control closes the panel again.
    auto closed = reader({"press:Cerrar panel"});
    EXPECT_EQ(closed.status, 0) << closed.output;
    for (int i = 0; i < 100 && window_top() != closed_top; ++i) session.settle(50ms);
    EXPECT_EQ(window_top(), closed_top);
}

// Real presses of Return, keypad Enter and Space from the X server on the app's own window: the
// screen reader only finds where things are, puts the focus where Tab would, and reads the panel.
// The favourites key of SetUp lets the last step reach the broker's lists on the bundled server.
TEST_F(ScreenReader, RealReturnKeypadEnterAndSpaceChooseInTheMenusPickerAndLists) {
    ASSERT_EQ(reader({"press:Lumo", "shows:Cerrar panel"}).status, 0);

    SCOPED_TRACE("the period menu: its focused entry");
    const std::pair<std::string, std::string> periods[] = {
        {"KP_Enter", "7 días"}, {"space", "30 días"}, {"Return", "1 año"}};
    std::string period = "24 h";
    for (const auto& [key, entry] : periods) {
        ASSERT_NO_FATAL_FAILURE(click("Var. " + period));
        ASSERT_NO_FATAL_FAILURE(expect({"focus:" + entry}));
        keys(key);
        period = entry;
        ASSERT_NO_FATAL_FAILURE(expect({"shows:Var. " + period}));
    }

    SCOPED_TRACE("the alert metric menu, opened by a click on its trigger");
    ASSERT_NO_FATAL_FAILURE(expect({"press:Crear alerta para BTC", "shows:Elegir métrica, Precio"}));
    const std::pair<std::string, std::string> metrics[] = {
        {"Down Return", "Variación"}, {"Down KP_Enter", "Volumen"}, {"Up space", "Variación"}};
    std::string metric = "Precio";
    for (const auto& [presses, chosen] : metrics) {
        ASSERT_NO_FATAL_FAILURE(click("Elegir métrica, " + metric));
        ASSERT_NO_FATAL_FAILURE(expect({"shows:Cartera argentina"}));
        keys(presses);
        metric = chosen;
        // Chosen and shown at once, the menu closed, and the form not sent.
        ASSERT_NO_FATAL_FAILURE(
            expect({"shows:Elegir métrica, " + metric, "absent:Cartera argentina", "absent:Cerrar aviso"}));
    }

    SCOPED_TRACE("the instrument picker: a focused row");
    ASSERT_NO_FATAL_FAILURE(expect({"press:Elegir instrumento, BTC · Cripto", "focus:Elegir ETH, Cripto"}));
    keys("KP_Enter");
    ASSERT_NO_FATAL_FAILURE(expect({"shows:Elegir instrumento, ETH · Cripto"}));

    SCOPED_TRACE("the list editor: the reorder handle and a row's toggle");
    ASSERT_NO_FATAL_FAILURE(
        expect({"press:Mi lista", "press:Editar", "focus:Reordenar BTC. Usá las flechas arriba y abajo."}));
    keys("Down");
    ASSERT_NO_FATAL_FAILURE(expect({"focus:Quitar USDC de mi lista"}));
    keys("space");
    ASSERT_NO_FATAL_FAILURE(expect({"absent:Quitar USDC de mi lista"}));
    keys("ctrl+s");
    const auto book = session.home() / "config/wez/desktop-pet/watchlist.json";
    std::string saved;
    for (int i = 0; i < 100; ++i, session.settle(50ms))
        if ((saved = files::read(book).value_or("")).find(R"("keys":["ETH","BTC"])") != std::string::npos) break;
    EXPECT_NE(saved.find(R"("keys":["ETH","BTC"])"), std::string::npos) << saved;

    SCOPED_TRACE("the favourites page: a focused list row");
    ASSERT_NO_FATAL_FAILURE(expect({"press:Editar", "press:Favoritos WEZ", "focus:Elegir Tecnología, 3 símbolos"}));
    keys("KP_Enter");
    ASSERT_NO_FATAL_FAILURE(expect({"absent:Elegí una lista de WEZ", "shows:Volver"}));
}

// A list longer than the panel shows: eight rows, the last ones below the card at first.
class LongList : public ScreenReader {
protected:
    void SetUp() override {
        start_buses();
        if (HasFatalFailure()) return;
        session.write_home_file("config/wez/desktop-pet/watchlist.json",
                                R"({"usd":false,"theme":"dark","range":"Source","keys":["BTC","ETH","USDC",)"
                                R"("NYSE:SPY:USD:ETF","BCBA:GGAL:ARS:ACCION","BCBA:YPFD:ARS:ACCION",)"
                                R"("NASDAQ:NVDA:USD:CEDEAR","NASDAQ:AAPL:USD:CEDEAR"],"market_defaults_added":true,)"
                                R"("selected":"BTC","alerts":[],"dividends":true})");
        ASSERT_TRUE(session.start_app()) << "the mascot window did not appear";
    }
};

// Real Tab presses walk the panel: every row they focus lies whole between the list's header and
// the card, the list scrolling under the focus; then the period menu by arrows, Tab and Return.
TEST_F(LongList, TabKeepsTheFocusedRowInSightAndThePeriodMenuWorksByKeys) {
    ASSERT_NO_FATAL_FAILURE(expect({"press:Lumo", "shows:Cerrar panel", "shows:AAPL"}));
    ASSERT_NO_FATAL_FAILURE(click("Mi lista")); // the window takes the keyboard
    const Box header = box_of(said("extents:Editar"));
    const Box card = box_of(said("extents:Crear alerta para BTC"));
    ASSERT_LT(header.bottom(), card.y);
    std::vector<std::string> rows;
    for (int i = 0; i < 30 && rows.size() < 8; ++i) {
        keys("Tab");
        const std::string focused = said("focused");
        if (!focused.starts_with("list item | ")) continue;
        const Box row = box_of(focused);
        EXPECT_GE(row.y, header.bottom()) << focused;
        EXPECT_LE(row.bottom(), card.y) << focused;
        rows.push_back(focused.substr(12, focused.find(" | ", 12) - 12));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"BTC", "ETH", "USDC", "SPY", "GGAL", "YPFD", "NVDA", "AAPL"}));
    ASSERT_NO_FATAL_FAILURE(save_shot("watchlist-tab_last_row-dark.png"));

    SCOPED_TRACE("the period menu");
    ASSERT_NO_FATAL_FAILURE(expect({"focus:Var. Día"}));
    keys("Return");
    EXPECT_EQ(focus(), "menu item | Día") << "the menu opens on the current period";
    keys("Down Down");
    EXPECT_EQ(focus(), "menu item | 30 días");
    ASSERT_NO_FATAL_FAILURE(save_shot("watchlist-period_menu_keys-dark.png"));
    keys("Tab Tab");
    EXPECT_EQ(focus(), "menu item | Día") << "Tab goes round the menu, not to the rows";
    keys("Down KP_Enter");
    ASSERT_NO_FATAL_FAILURE(expect({"shows:Var. 7 días", "absent:30 días"}));
    EXPECT_EQ(focus(), "push button | Var. 7 días") << "the trigger has the focus back";
    keys("Return Up space");
    ASSERT_NO_FATAL_FAILURE(expect({"shows:Var. Día", "absent:30 días"}));
    keys("Return Down Escape");
    ASSERT_NO_FATAL_FAILURE(expect({"shows:Var. Día", "absent:30 días", "shows:Cerrar panel"}));
}

// The list editor's rows: their handles are buttons, and the rows scrolled under the list's
// edge, above its footer, are not shown.
TEST_F(LongList, TheEditorsHandlesAreButtonsAndRowsBelowTheListAreNotShown) {
    ASSERT_NO_FATAL_FAILURE(expect({"press:Lumo", "shows:Cerrar panel", "press:Editar", "shows:Editar lista"}));
    const auto handle = [](const std::string& ticker) {
        return "states:Reordenar " + ticker + ". Usá las flechas arriba y abajo.";
    };
    EXPECT_EQ(said(handle("BTC")), "push button | focusable showing");
    EXPECT_EQ(said(handle("AAPL")), "push button | focusable") << "scrolled below the list";
    const Box footer = box_of(said("extents:Favoritos WEZ"));
    for (const char* ticker : {"BTC", "ETH", "USDC", "SPY", "GGAL", "YPFD", "NVDA", "AAPL"}) {
        SCOPED_TRACE(ticker);
        const std::string remove = std::string("Quitar ") + ticker + " de mi lista";
        const Box shown = box_of(said("extents:" + remove));
        const bool showing = said("states:" + remove).ends_with("showing");
        EXPECT_EQ(showing, shown.y + shown.height / 2 < footer.y) << "shown while its middle is above the footer";
    }
}

// The app with keys for the bundled server's quotes and for buying in practice.
class Trading : public ScreenReader {
protected:
    void SetUp() override {
        start_buses();
        if (HasFatalFailure()) return;
        write_keys();
        ASSERT_TRUE(session.start_app()) << "the mascot window did not appear";
    }
    void write_keys() {
        const auto keys = session.home() / ".config/wez/nubo-mcp";
        std::filesystem::create_directories(keys);
        for (const char* name : {"pet.env", "favorites.env"})
            ASSERT_TRUE(files::write(keys / name, "WEZ_API_KEY=test-key\n", files::private_mode));
    }
    // The simulation of the selected instrument, with the window holding the keyboard.
    void open_simulation() {
        ASSERT_NO_FATAL_FAILURE(expect({"press:Lumo", "shows:Cerrar panel", "press:Comprar", "shows:Cantidad"}));
        ASSERT_NO_FATAL_FAILURE(click("Cantidad"));
    }
};

// The gesture card by real keys alone: opened from its focused control, Shift-Tab to "Revisar",
// Return for the review and Space on "Ver resultado" confirm the simulation. No camera here:
// the card works by its buttons.
TEST_F(Trading, TheGestureCardWorksByKeysAloneFromOpenToTheResult) {
    ASSERT_NO_FATAL_FAILURE(open_simulation());
    ASSERT_NO_FATAL_FAILURE(expect({"focus:Ajustar la cantidad con la cámara y gestos de la mano"}));
    keys("Return");
    session.settle(1500ms); // it opens, looks for a camera and falls back to its buttons
    keys("shift+Tab");
    ASSERT_NO_FATAL_FAILURE(save_shot("gesture_card-focus_review-light.png"));
    keys("Return");
    ASSERT_NO_FATAL_FAILURE(save_shot("gesture_review-focus_result-light.png"));
    ASSERT_NO_FATAL_FAILURE(expect({"absent:Confirmación"}));
    keys("space");
    ASSERT_NO_FATAL_FAILURE(expect({"shows:Confirmación"}));
}

// The gesture card is read in place of the panel it covers: a dialog named by its title, its
// buttons where a pointer finds them, its camera notice, and the focus Tab gives its buttons.
TEST_F(Trading, TheGestureCardIsReadInPlaceOfThePanelItCovers) {
    ASSERT_NO_FATAL_FAILURE(open_simulation());
    ASSERT_NO_FATAL_FAILURE(
        expect({"press:Ajustar la cantidad con la cámara y gestos de la mano", "shows:No hay una cámara disponible."}));
    const std::string card = said("parent:Revisar");
    ASSERT_TRUE(card.starts_with("dialog | Comprar BTC")) << card;
    const Box whole = box_of(said("extents:" + card.substr(9)));
    for (const char* name : {"Restar 0,01", "Sumar 0,01", "Cambiar paso de 0,01", "Cancelar", "Revisar"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(said(std::string("parent:") + name), card);
        const Box b = box_of(said(std::string("extents:") + name));
        EXPECT_GT(b.width, 0);
        EXPECT_TRUE(b.x >= whole.x && b.y >= whole.y && b.x + b.width <= whole.x + whole.width &&
                    b.bottom() <= whole.bottom())
            << "inside the card";
    }
    // Nothing of the panel under the card is read; the mascot beside it is.
    ASSERT_NO_FATAL_FAILURE(expect({"missing:Cerrar panel", "missing:Mi lista",
                                    "missing:Ajustar la cantidad con la cámara y gestos de la mano",
                                    "missing:Mantené para hablar · Control Alt Espacio", "shows:Lumo"}));
    // A pointer click where the reader finds a button presses it.
    ASSERT_NO_FATAL_FAILURE(click("Cambiar paso de 0,01"));
    ASSERT_NO_FATAL_FAILURE(expect({"shows:Cambiar paso de 0,1", "shows:Sumar 0,1"}));
    keys("Tab");
    EXPECT_EQ(focus(), "push button | Restar 0,1");
    keys("shift+Tab shift+Tab");
    EXPECT_EQ(focus(), "push button | Cancelar");
    ASSERT_NO_FATAL_FAILURE(save_shot("gesture_card-focus_cancel-light.png"));
    keys("Escape");
    ASSERT_NO_FATAL_FAILURE(expect({"absent:No hay una cámara disponible.", "shows:Cerrar panel", "shows:Cantidad"}));
}

// The panel's one field has the focus while typing goes into it, and is a stop of the Tab order
// between the controls before and after it.
TEST_F(Trading, TheFieldTypedIntoIsFocusedAndInTheTabOrder) {
    ASSERT_NO_FATAL_FAILURE(open_simulation());
    EXPECT_EQ(focus(), "text | Cantidad");
    keys("Tab");
    EXPECT_EQ(focus(), "push button | Borrar texto");
    keys("shift+Tab");
    EXPECT_EQ(focus(), "text | Cantidad");
    keys("ctrl+a 4");
    EXPECT_EQ(said("text:Cantidad"), "4 | 4");
    keys("shift+Tab");
    EXPECT_NE(focus(), "text | Cantidad");
    keys("5");
    EXPECT_EQ(said("text:Cantidad"), "45 | 45") << "a typed digit goes to the field";
    EXPECT_EQ(focus(), "text | Cantidad") << "and the field has the focus back";

    SCOPED_TRACE("the alert target and the list's search");
    ASSERT_NO_FATAL_FAILURE(expect({"press:Alertas", "press:Crear alerta", "shows:Precio objetivo en ARS"}));
    ASSERT_NO_FATAL_FAILURE(click("Precio objetivo en ARS"));
    EXPECT_EQ(focus(), "text | Precio objetivo en ARS");
    ASSERT_NO_FATAL_FAILURE(expect({"press:Mi lista", "press:Editar", "press:+ Agregar"}));
    ASSERT_NO_FATAL_FAILURE(click("Buscar por símbolo o nombre"));
    EXPECT_EQ(focus(), "text | Buscar por símbolo o nombre");
}

// Controls read as what they are: either side of the alert form's two choices is a radio
// button, checked only while chosen; the movements of the account are items of a list.
TEST_F(Trading, ChoicesReadWhichIsChosenAndMovementsAreListItems) {
    ASSERT_NO_FATAL_FAILURE(expect({"press:Lumo", "shows:Cerrar panel", "press:Crear alerta para BTC"}));
    EXPECT_EQ(said("states:Avisarme si sube al objetivo"), "radio button | checked focusable showing");
    EXPECT_EQ(said("states:Avisarme si baja al objetivo"), "radio button | focusable showing");
    EXPECT_EQ(said("states:Objetivo en pesos, ARS"), "radio button | checked focusable showing");
    EXPECT_EQ(said("states:Objetivo en dólares, USD"), "radio button | focusable showing");
    ASSERT_NO_FATAL_FAILURE(expect({"press:Objetivo en dólares, USD", "press:Avisarme si baja al objetivo"}));
    EXPECT_EQ(said("states:Avisarme si baja al objetivo"), "radio button | checked focusable showing");
    EXPECT_EQ(said("states:Avisarme si sube al objetivo"), "radio button | focusable showing");
    EXPECT_EQ(said("states:Objetivo en dólares, USD"), "radio button | checked focusable showing");
    EXPECT_EQ(said("states:Fijar el objetivo en el precio actual +5 %").substr(0, 14), "push button | ");

    ASSERT_NO_FATAL_FAILURE(expect({"press:Movimientos", "shows:Últimos 7 días"}));
    const auto tree = reader({"tree"}).output;
    EXPECT_NE(tree.find("list item | "), std::string::npos) << tree;
}

// The quantity field as a screen reader reads it: named by its label, with the text typed into
// it, then the amount a spoken request filled in, each also as its number.
class Spoken : public Trading {
protected:
    std::optional<PrivateSound> sound;
    void SetUp() override {
        const auto folder = session.home() / "sound";
        std::filesystem::create_directories(folder);
        sound.emplace(folder);
        ASSERT_TRUE(sound->ready()) << "no sound server of our own";
        session.add_environment(std::string("PULSE_SERVER=") + std::getenv("PULSE_SERVER"));
        Trading::SetUp();
    }
    void TearDown() override {
        Trading::TearDown();
        session.stop_app(); // before its sound server goes
        sound.reset();
    }
};

TEST_F(Spoken, TheQuantityFieldReadsItsLabelAndTheTypedOrSpokenAmount) {
    ASSERT_NO_FATAL_FAILURE(open_simulation());
    keys("ctrl+a BackSpace 2 comma 5");
    EXPECT_EQ(said("text:Cantidad"), "2,5 | 2.5");

    const auto samples = PrivateSound::speech("comprá 0,5 bitcoin");
    ASSERT_FALSE(samples.empty());
    const std::string bar = "Mantené para hablar · Control Alt Espacio";
    const auto centre = session.centre_of(bar);
    ASSERT_TRUE(centre) << centre.error();
    session.xdotool("mousemove " + std::to_string(centre->first) + " " + std::to_string(centre->second));
    session.settle(200ms);
    session.xdotool("mousedown 1");
    ASSERT_NO_FATAL_FAILURE(expect({"shows:Escuchando. Soltá para terminar."}));
    sound->play(samples);
    session.settle(PrivateSound::duration(samples) + 400ms);
    session.xdotool("mouseup 1");
    std::string read;
    for (int i = 0; i < 40 && (read = said("text:Cantidad")) != "0,5 | 0.5"; ++i) session.settle(250ms);
    EXPECT_EQ(read, "0,5 | 0.5");
}

// The app with its configuration folder on a full disk, and the broker's server behind it. The
// book saved before the disk filled up is the one every refused save leaves on disk.
class FullDisk : public ScreenReader {
protected:
    std::optional<FullFolder> full;

    static constexpr std::string_view saved_book =
        R"({"usd":false,"theme":"system","range":"Source","keys":["NYSE:SPY:USD:ETF","BTC","ETH","USDC"],)"
        R"("market_defaults_added":true,"selected":"BTC","alerts":[],"dividends":true})";

    void SetUp() override {
        start_buses();
        if (HasFatalFailure()) return;
        const auto keys = session.home() / ".config/wez/nubo-mcp";
        std::filesystem::create_directories(keys);
        for (const char* name : {"pet.env", "favorites.env"})
            ASSERT_TRUE(files::write(keys / name, "WEZ_API_KEY=test-key\n", files::private_mode));
        full.emplace(session.home() / "config");
        if (!full->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
        ASSERT_TRUE(files::write(book_file(), saved_book, files::private_mode));
        full->fill();
        ASSERT_TRUE(session.start_app()) << "the mascot window did not appear";
    }
    void TearDown() override {
        ScreenReader::TearDown();
        session.stop_app(); // before the folder goes
    }
    std::filesystem::path book_file() const { return session.home() / "config/wez/desktop-pet/watchlist.json"; }
    std::string book_on_disk() const { return files::read(book_file()).value_or("<none>"); }
};

TEST_F(FullDisk, EachRefusedSaveSaysSoAndTheFileHoldsWhatWasShownAsSaved) {
    SCOPED_TRACE("a setting applies on the screen and says it was not saved");
    ASSERT_NO_FATAL_FAILURE(expect({"press:Lumo", "shows:Compra ARS", "press:Mostrar precios en USD",
                                    "shows:No pude guardar los cambios.", "selected:Mostrar precios en USD"}));

    SCOPED_TRACE("a new alert is taken back: the form stays, and the alerts page lists no rule");
    ASSERT_NO_FATAL_FAILURE(expect({"press:Crear alerta para BTC", "press:Fijar el objetivo en el precio actual +5 %",
                                    "press:Crear alerta", "shows:No pude guardar la alerta. Volvé a intentar.",
                                    "shows:Fijar el objetivo en el precio actual +5 %"}));
    save_shot("alert_form-full_disk-light.png");
    ASSERT_NO_FATAL_FAILURE(expect({"press:Alertas", "shows:Mis alertas", "absent:Activa"}));

    SCOPED_TRACE("the edited list stays in the editor");
    ASSERT_NO_FATAL_FAILURE(
        expect({"press:Mi lista", "press:Editar", "press:Quitar ETH de mi lista", "press:Guardar acá",
                "shows:No pude guardar la lista. Conservé tus cambios para que reintentes.", "shows:Editar lista"}));
    save_shot("list_editor-full_disk-light.png");

    SCOPED_TRACE("WEZ takes a change to its list; the local list merged with it waits in the editor");
    ASSERT_NO_FATAL_FAILURE(
        expect({"press:Favoritos WEZ", "press:Elegir Mis favoritos, 3 símbolos", "press:Quitar SPY de la lista de WEZ",
                "press:Revisar", "shows:Guardar los cambios en WEZ"}));
    ASSERT_NO_FATAL_FAILURE(click("Guardar los cambios en WEZ"));
    ASSERT_NO_FATAL_FAILURE(expect({"shows:WEZ actualizado. Falta guardar la lista local.", "shows:Editar lista",
                                    "absent:Quitar SPY de mi lista"}));
    save_shot("list_editor-favourites_full_disk-light.png");
    EXPECT_EQ(book_on_disk(), saved_book) << "every save was refused";

    SCOPED_TRACE("with room again the list is saved, and the setting kept in memory with it; the rule is not");
    full->make_room();
    ASSERT_NO_FATAL_FAILURE(expect({"press:Guardar acá", "shows:Editar"}));
    session.stop_app();
    const std::string shown =
        R"({"usd":true,"theme":"system","range":"Source","keys":["BTC","USDC"],"market_defaults_added":true,)"
        R"("selected":"BTC","alerts":[],"dividends":true})";
    EXPECT_EQ(book_on_disk(), shown);

    ASSERT_TRUE(session.start_app()) << "the mascot window did not appear again";
    ASSERT_NO_FATAL_FAILURE(
        expect({"press:Lumo", "shows:USDC", "selected:Mostrar precios en USD", "absent:SPY", "absent:ETH"}));
}

} // namespace
