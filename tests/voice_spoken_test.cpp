// Spoken and typed requests carried out by Pet as the root of a view harness: transcripts
// reach it through the native queue and the main loop on the harness's fake clock, and each
// case reads the page, the entry, the edited list and the notice that result.
#include "src/main.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include "native/event_queue.h"
#include "platform/ui/testing.h"
#include "tests/own_home.h"
#include "tests/quiet_desktop.h"
#include "platform/files/writer.h"
#include "tests/watcher_stand_in.h"
#include "tests/quotes.h"

namespace {

using namespace std::chrono_literals;

// The listings the cases speak about. Two share the ticker GGAL and differ in currency, so
// "galicia" alone is ambiguous until pesos or dollars are named, while SPY and NVDA each have a
// single listing.
const std::string spy = "NYSE:SPY:USD:ETF";
const std::string nvda = "NASDAQ:NVDA:USD:CEDEAR";
const std::string ggal_pesos = "BCBA:GGAL:ARS:ACC";
const std::string ggal_dollars = "BCBA:GGAL:USD:ACC";

// Each test gets its own home, harness and Pet. Members are initialised in the order they are
// declared, so the home is ready before the harness and before the constructor body makes the Pet.
struct SpokenRequests : testing::Test {
    std::filesystem::path home = own_home("wez-spoken");
    ui::testing::Harness harness;
    // Filled while the Pet is made, by the function that takes the place of starting the watcher.
    // sent() dereferences it without a check, so it may be called only after that.
    std::optional<runtime::Receiver<watcher::Command>> commands;
    // Refers to the root placed in the harness; the fixture does not own it and must not delete
    // it.
    Pet* pet = nullptr;
    int quiet_view = 0; // stands for the native window

    SpokenRequests() {
        // Steady time comes from the harness, so timers in the Pet move only when a test calls
        // advance. The wall clock stays the real one.
        PetClocks clocks{.steady = [this] { return harness.app().now(); }, .wall = [] { return zones::now(); }};
        pet = &harness.root(Pet::make(harness.window(), PetStart{.arguments = {"wez-pet"},
                                                                 .clocks = clocks,
                                                                 .main_loop = true,
                                                                 .native = quiet_desktop(),
                                                                 .view = &quiet_view,
                                                                 .start_watcher = keep_commands(commands)}));
        reset();
        harness.advance(25ms);
        // Throws away the commands sent while starting, after the tick that may still send some,
        // so that a test's own sent() sees only what the test caused.
        sent();
    }
    // Puts back the quotes and the list but neither the page, the practice mode nor the pause; the
    // table test restores those with actions. NVDA is quoted but not listed, which makes it the
    // one candidate to add.
    void reset() {
        pet->quotes = {make_quote("NYSE:SPY:USD:ETF", {.price = "650", .buy = "650", .sell = "650"}),
                       make_quote("NASDAQ:NVDA:USD:CEDEAR", {.price = "120", .buy = "120", .sell = "120"}),
                       make_quote("BCBA:GGAL:ARS:ACC", {.price = "5000", .buy = "5000", .sell = "5000"}),
                       make_quote("BCBA:GGAL:USD:ACC", {.price = "4", .buy = "4", .sell = "4"})};
        pet->book.keys = {spy, ggal_pesos};
        pet->book.selected = spy;
    }
    ~SpokenRequests() override { remove_home(home); }

    // Runs at once, without the queue or a tick, unlike say().
    void act(const Action& a) { pet->action(a, harness.window()); }
    // A transcript as dictation queues it, carried out by the next tick.
    void say(const std::string& text) {
        pet_emit(3, text.c_str(), 0);
        harness.advance(25ms);
    }
    // Lets the writer thread write what was handed over, and a tick take in what it tells.
    void settle_saves() {
        files::finish_saves();
        harness.advance(25ms);
    }
    // Takes the waiting commands out of the channel, so a second call returns only newer ones.
    // Tests also call it just to discard what came before.
    std::vector<watcher::Command> sent() {
        std::vector<watcher::Command> all;
        while (auto command = commands->try_receive()) all.push_back(std::move(*command));
        return all;
    }
};

using Prepare = std::function<void(SpokenRequests&)>;

// The action is captured by value, because the row keeps the function long after the argument is
// gone.
Prepare on(Action a) {
    return [a](SpokenRequests& t) { t.act(a); };
}

// One request and all it should leave behind. An empty setup means the request is made on the
// watchlist with practice on. An empty message is checked as well, so a row without a notice also
// proves that none was shown.
struct Case {
    std::string name;
    Prepare setup;
    std::string transcript;
    PanelPage page;
    std::string input;
    std::optional<std::vector<std::string>> draft; // checked when given
    std::string message;
};

TEST_F(SpokenRequests, CarryOutTheRequestOnThePageTheyAreMadeOn) {
    const std::string unreadable = "poneme música";
    // With practice off, orders are really meant to be sent, which is the mode in which requests
    // for a sale or a limit price are treated differently.
    const Prepare practice_off = [](SpokenRequests& t) { t.act(Action::SetPractice{false}); };
    // A request that cannot be read goes to the free-text page for correction, except on the list
    // editor, where moving away would interrupt the edit. A ticker that fits several listings is
    // not guessed: the entry or the picker receives it and the user chooses. Rows rely on the
    // state set at the top of the loop and not on the row before, so they can be reordered.
    const std::vector<Case> cases{
        {"unreadable on the watchlist: the free-text page for correction",
         {},
         unreadable,
         PanelPage::Chat,
         unreadable,
         std::nullopt,
         "No pude interpretarlo. Revisá el pedido."},
        {"unreadable on the alerts page", on(Action::OpenAlerts{}), unreadable, PanelPage::Chat, unreadable,
         std::nullopt, "No pude interpretarlo. Revisá el pedido."},
        {"unreadable on the list editor: only the notice", on(Action::EditList{}), unreadable, PanelPage::ListEditor,
         "", std::vector{spy, ggal_pesos}, "No pude interpretarlo. Revisá el pedido."},
        {"a page by name", {}, "abrí mis alertas", PanelPage::Alerts, "", std::nullopt, ""},
        {"the account", on(Action::OpenAlerts{}), "mostrame mi cartera", PanelPage::Activity, "", std::nullopt, ""},
        {"the single candidate is added to the edited list",
         {},
         "Agregá NVDA",
         PanelPage::ListEditor,
         "",
         std::vector{spy, ggal_pesos, nvda},
         ""},
        {"two listings: the entry keeps the ticker",
         [](SpokenRequests& t) {
             // A second listing makes the ticker ambiguous, so nothing is added to the draft. The
             // next reset() assigns the quotes anew and removes it again.
             t.pet->quotes.push_back(
                 make_quote("BCBA:NVDA:ARS:CEDEAR", {.price = "9000", .buy = "9000", .sell = "9000"}));
         },
         "Agregá NVDA", PanelPage::ListEditor, "NVDA", std::vector{spy, ggal_pesos}, ""},
        {"a row of the edited list is removed, not saved", on(Action::EditList{}), "sacá spy", PanelPage::ListEditor,
         "", std::vector{ggal_pesos}, ""},
        {"a ticker in two rows removes nothing",
         [](SpokenRequests& t) {
             // Both listings are in the list, so "galicia" fits two rows and the draft has to stay
             // as it was.
             t.pet->book.keys = {ggal_pesos, ggal_dollars};
         },
         "sacá galicia", PanelPage::ListEditor, "", std::vector{ggal_pesos, ggal_dollars},
         "Elegí la fila según el mercado y la moneda."},
        {"a ticker not in the list",
         {},
         "sacá nvda",
         PanelPage::ListEditor,
         "",
         std::vector{spy, ggal_pesos},
         "Ese símbolo no está en tu lista."},
        {"a listed instrument is selected on the watchlist", on(Action::OpenAlerts{}), "Mostrame el precio de GGAL.",
         PanelPage::Watchlist, "", std::nullopt, ""},
        {"an instrument outside the list opens the editor with its ticker",
         {},
         "mostrame bitcoin",
         PanelPage::ListEditor,
         "BTC",
         std::nullopt,
         ""},
        {"a sale while orders are sent", practice_off, "Vendé 10 NVDA", PanelPage::Watchlist, "", std::nullopt,
         "Para calcular una venta, desactivá el envío de órdenes."},
        {"a simulated sale turns practice on", practice_off, "simulá vender 10 nvda", PanelPage::Simulation, "10",
         std::nullopt, ""},
        {"a buy while orders are sent keeps the mode", practice_off, "comprá 3 spy", PanelPage::Simulation, "3",
         std::nullopt, ""},
        {"a ticker with no single quote",
         {},
         "comprá 2 galicia",
         PanelPage::ListEditor,
         "GGAL",
         std::nullopt,
         "Elegí el instrumento y la moneda en tu lista."},
        {"a spoken limit turns sending off", practice_off, "Comprá 10 NVDA a 100 dólares", PanelPage::Simulation, "10",
         std::nullopt, "Precio límite listo. Se desactivó el envío de órdenes."},
        {"a limit without a quantity starts at the least that reaches a cent",
         {},
         "comprá nvda a 120 dólares",
         PanelPage::Simulation,
         "1",
         std::nullopt,
         ""},
        {"a limit in pesos picks the peso listing",
         {},
         "comprá 100 galicia a 3500 pesos",
         PanelPage::Simulation,
         "100",
         std::nullopt,
         ""},
        {"the simulation's confirmation on the alert form", on(Action::NewAlert{}), "Confirmá la simulación",
         PanelPage::AlertForm, "", std::nullopt, "Abrí el formulario que querés confirmar."},
        {"a confirmation on the free-text page", on(Action::OpenChat{}), "confirmá", PanelPage::Chat, "", std::nullopt,
         "Primero prepará una alerta."},
        {"a confirmation on the list editor saves it", on(Action::EditList{}), "confirmá", PanelPage::Watchlist, "",
         std::nullopt, ""},
        {"an alert with no candidate waits in the picker",
         {},
         "avisame si zzzz llega a 10 dólares",
         PanelPage::AlertPicker,
         "ZZZZ",
         std::nullopt,
         "No encontré esa cotización. Buscá otro símbolo."},
        {"an alert with two listings",
         {},
         "creá una alerta de galicia",
         PanelPage::AlertPicker,
         "GGAL",
         std::nullopt,
         "Hay varias coincidencias. Elegí el mercado."},
        {"an alert fills the form",
         {},
         "Avisame si SPY llega a 700 dólares",
         PanelPage::AlertForm,
         "700,00",
         std::nullopt,
         ""},
        {"on a favourites review nothing is carried out", on(Action::Favorite{FavoriteAction::Open}), "alertas",
         PanelPage::Favorites, "", std::nullopt, "Usá los botones para revisar los cambios en WEZ."},
        {"back from the first page says so",
         {},
         "atrás",
         PanelPage::Watchlist,
         "",
         std::nullopt,
         "No hay una página anterior."},
        {"back from a page shows the page before", on(Action::OpenChat{}), "atrás", PanelPage::Alerts, "", std::nullopt,
         ""},
        {"a pause says so", {}, "pausa", PanelPage::Watchlist, "", std::nullopt, "Seguimiento en pausa."},
        {"a pause when paused says so too", on(Action::TogglePause{}), "pausa", PanelPage::Watchlist, "", std::nullopt,
         "Seguimiento en pausa."},
        {"resuming says so", on(Action::TogglePause{}), "reanudá", PanelPage::Watchlist, "", std::nullopt,
         "Seguimiento reanudado."},
        {"a refresh while paused says why nothing comes", on(Action::TogglePause{}), "refrescá", PanelPage::Watchlist,
         "", std::nullopt, "Seguimiento en pausa. Reanudalo para actualizar."},
        {"a review with no simulation",
         {},
         "revisá simulación",
         PanelPage::Watchlist,
         "",
         std::nullopt,
         "Primero prepará una simulación."},
        {"the simulation's confirmation with no simulation",
         {},
         "confirmá la simulación",
         PanelPage::Watchlist,
         "",
         std::nullopt,
         "Abrí el formulario que querés confirmar."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        act(Action::OpenWatchlist{});
        // Comes before the setup so that a row can turn practice off again. Without it, a row
        // would inherit the mode that an earlier request switched.
        act(Action::SetPractice{true});
        // Calling an empty std::function throws, and many rows have no setup.
        if (c.setup) c.setup(*this);
        say(c.transcript);
        // A save is written on another thread and its result is taken in on a later tick. The
        // confirmation on the list editor shows the watchlist as the outcome of such a save, so
        // the page is read only after this.
        settle_saves();
        EXPECT_EQ(pet->page, c.page);
        EXPECT_EQ(pet->workspace.input, c.input);
        // The draft is compared only where a row gives one, since it has no meaning for a request
        // that does not touch the list editor.
        if (c.draft) {
            EXPECT_EQ(pet->workspace.draft, *c.draft);
        }
        EXPECT_EQ(pet->workspace.message, c.message);
        act(Action::TogglePanel{}); // closing leaves any page
        // reset() does not touch the pause, and the rows that toggle it in their setup count on
        // starting unpaused; a pause left over would turn their toggle into a resume.
        if (pet->tray_state.paused) act(Action::TogglePause{});
    }
}

TEST_F(SpokenRequests, ATradePreparesTheSimulationOfTheSpokenInstrument) {
    act(Action::SetPractice{false});
    say("simulá vender 10 nvda");
    // The request says to simulate, so practice comes on although it was switched off just before.
    EXPECT_TRUE(pet->tray_state.practice);
    EXPECT_EQ(pet->workspace.form_key, nvda);
    // False stands for a sale, true for a buy.
    EXPECT_FALSE(pet->workspace.side);
    // The quantity 10 is selected as a whole, so the first digit typed next replaces it.
    EXPECT_TRUE(pet->workspace.select_all);
    ASSERT_TRUE(pet->estimate());
    // 10 units at the quoted 120 dollars make 1.200,00.
    EXPECT_EQ(pet->estimate()->total, "USD 1.200,00");
}

TEST_F(SpokenRequests, ALimitOrderPricesTheSimulation) {
    say("vendé 2 galicia a 4800 pesos");
    // The spoken currency settles which GGAL listing is meant; the ticker alone would fit both.
    EXPECT_EQ(pet->workspace.form_key, ggal_pesos);
    ASSERT_TRUE(pet->workspace.limit_price);
    EXPECT_EQ(pet->workspace.limit_price->first, "ARS");
    EXPECT_EQ(pet->workspace.limit_price->second, decimal::Decimal(4800));
    ASSERT_TRUE(pet->estimate());
    // The limit is used and not the quote: 2 at 4800 make 9.600,00, while the quoted 5000 would
    // give 10.000,00.
    EXPECT_EQ(pet->estimate()->total, "ARS 9.600,00");
}

// "Llega a" names a target but no direction, so it is worked out from the quote. With SPY at 650,
// a target of 700 has to be reached from below and 600 from above.
TEST_F(SpokenRequests, ReachingATargetTakesTheDirectionFromTheCurrentValue) {
    struct Reach {
        std::string transcript;
        bool above;
    };
    for (const auto& c :
         {Reach{"Avisame si SPY llega a 700 dólares", true}, Reach{"avisame si spy llega a 600 dólares", false}}) {
        SCOPED_TRACE(c.transcript);
        say(c.transcript);
        ASSERT_EQ(pet->page, PanelPage::AlertForm);
        EXPECT_EQ(pet->workspace.form_key, spy);
        EXPECT_EQ(pet->workspace.alert_metric, book::Metric::Price);
        EXPECT_TRUE(pet->workspace.alert_usd);
        // The direction was derived and not spoken, and the form keeps that difference:
        // `alert_above` holds the value while this flag stays false.
        EXPECT_FALSE(pet->workspace.direction_set);
        EXPECT_EQ(pet->workspace.alert_above, c.above);
        EXPECT_TRUE(pet->workspace.select_all);
        EXPECT_TRUE(sent().empty()) << "SPY is quoted already";
        // Leaves the form, so the second request starts from the page before it and not on a
        // filled form.
        act(Action::Back{});
    }
}

TEST_F(SpokenRequests, AnAlertOnAnUnquotedInstrumentAsksTheWatcherForIt) {
    const std::string meli = "NASDAQ:MELI:USD:ACC";
    // The instrument is known by name through the catalogue but has no quote, unlike the listings
    // that reset() provides.
    pet->workspace.catalog = {meli};
    say("avisame cuando mercado libre supere 2000 dólares");
    ASSERT_EQ(pet->page, PanelPage::AlertForm);
    EXPECT_EQ(pet->workspace.form_key, meli);
    // "Supere" states the direction itself, so the alert can be prepared with no price to compare
    // against.
    EXPECT_TRUE(pet->workspace.direction_set);
    EXPECT_EQ(pet->workspace.message, "") << "a level condition needs no current value";
    auto commands = sent();
    // Stops here if nothing was sent, because the next line reads the first command.
    ASSERT_EQ(commands.size(), 1u);
    const auto* symbols = std::get_if<watcher::Command::Symbols>(&commands[0].v);
    ASSERT_TRUE(symbols);
    EXPECT_EQ(symbols->symbols, pet->book.symbols(meli));

    say("avisame si mercado libre llega a 2500 dólares");
    // The same instrument with "llega a" needs a current value to find the direction. There is
    // none, so the user is asked to check the condition.
    EXPECT_EQ(pet->workspace.message, "Sin cotización. Revisá la condición.");
}

TEST_F(SpokenRequests, ChoosingInThePickerKeepsTheSpokenTarget) {
    say("avisame si galicia llega a 5.500");
    ASSERT_EQ(pet->page, PanelPage::AlertPicker);
    // While the picker is open its entry holds the ticker being searched, so the spoken amount
    // waits here, already written in the entry's format, until an instrument is chosen.
    EXPECT_EQ(pet->workspace.stash, "5.500,00");
    const auto candidates = pet->alert_candidates();
    const auto pesos = std::ranges::find(candidates, ggal_pesos);
    ASSERT_NE(pesos, candidates.end());
    // The action takes a position in the candidate list, so the listing is looked up first instead
    // of assuming an order.
    act(Action::ChooseAlertInstrument{static_cast<std::size_t>(pesos - candidates.begin())});
    EXPECT_EQ(pet->page, PanelPage::AlertForm);
    EXPECT_EQ(pet->workspace.form_key, ggal_pesos);
    EXPECT_EQ(pet->workspace.input, "5.500,00");
    EXPECT_TRUE(pet->workspace.alert_above) << "5.500 is above the 5.000 of the quote";
}

TEST_F(SpokenRequests, AListedInstrumentIsSelectedOnTheWatchlist) {
    act(Action::OpenAlerts{});
    say("Mostrame el precio de GGAL.");
    EXPECT_EQ(pet->page, PanelPage::Watchlist);
    // reset() had selected SPY, so this shows a real change of selection.
    EXPECT_EQ(pet->book.selected, ggal_pesos);
    // The file is written by another thread; loading the book before that ends could still read
    // the old selection.
    files::finish_saves();
    EXPECT_EQ(book::Book::load().selected, ggal_pesos) << "the selection is saved";
}

TEST_F(SpokenRequests, PauseOnlyChangesWhatDiffers) {
    say("pausa");
    EXPECT_TRUE(pet->tray_state.paused);
    // Drops whatever the first pause sent, so the check at the end concerns the second request
    // alone.
    sent();
    say("pausa");
    EXPECT_TRUE(pet->tray_state.paused) << "already paused: no toggle back";
    EXPECT_TRUE(sent().empty());
}

TEST_F(SpokenRequests, AnUnreadableRequestIsCutToItsFirstCharacters) {
    std::string long_text;
    // Each repetition has 6 characters in 8 bytes, so the text has 600 characters in 800 bytes,
    // well past the cut.
    for (int i = 0; i < 100; ++i) long_text += "ñandú ";
    say(long_text);
    ASSERT_EQ(pet->page, PanelPage::Chat);
    // The cut counts characters while substr counts bytes: 240 characters are 40 repetitions of 6,
    // which take 40 times 8, or 320 bytes. A cut at 240 bytes would keep only 30 repetitions.
    EXPECT_EQ(pet->workspace.input, long_text.substr(0, 40 * (std::string("ñandú ").size())))
        << "240 characters, some of two bytes";
}

TEST_F(SpokenRequests, TranscriptsWaitForNothingWhileADemoRuns) {
    act(Action::DemoAlert{true});
    ASSERT_TRUE(pet->demo);
    say("alertas");
    say("poneme música");
    EXPECT_EQ(pet->workspace.message, "");
    // Had the second request been carried out, it would have moved to the free-text page and left
    // a notice, as the table above shows for text that cannot be read.
    EXPECT_EQ(pet->page, PanelPage::Alerts);
    EXPECT_TRUE(pet->demo);
}

TEST_F(SpokenRequests, ATypedRequestIsCarriedOutLikeASpokenOne) {
    act(Action::OpenChat{});
    // Written straight into the entry, as if typed. Submitting acts at once, so no tick is needed,
    // and the draft must match the one the same words give when spoken.
    pet->workspace.input = "Agregá NVDA";
    act(Action::SubmitChat{});
    EXPECT_EQ(pet->page, PanelPage::ListEditor);
    EXPECT_EQ(pet->workspace.draft, (std::vector{spy, ggal_pesos, nvda}));
}

TEST_F(SpokenRequests, ATranscriptOpensTheClosedPanelFirst) {
    // Guards the premise: the other checks would prove nothing about opening if the fixture had
    // already opened the panel.
    ASSERT_FALSE(pet->panel_open);
    say("sacá nvda");
    EXPECT_TRUE(pet->panel_open);
    EXPECT_EQ(pet->page, PanelPage::ListEditor);
    // The request is carried out after the panel opens, not used up by opening it: NVDA is not in
    // the list, and the notice says so.
    EXPECT_EQ(pet->workspace.message, "Ese símbolo no está en tu lista.");
}

} // namespace
