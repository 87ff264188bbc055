/*
 * Passes native voice and gesture events on as Input values, and carries out spoken requests on
 * the panel. Handle::dispatch drains the native queue into its sender, while Handle::gesture opens
 * the simulation overlay. Separately, Pet::spoken parses a request and visits the intent with
 * Request, whose overloads switch pages through the pet's actions and then fill pet.workspace.
 * Those steps share the current page and the workspace, so a page is changed before its fields are
 * written. If a request leaves no message and its page shows nothing new, unseen_effect supplies
 * one.
 */
#include "src/voice.h"

#include <algorithm>
#include <optional>
#include <unicode/utf8.h>
#include "native/dictation.h"
#include "native/event_queue.h"
#include "native/gesture.h"
#include "native/gesture_script.h"
#include "native/hand_uniforms.h"
#include "src/alerts.h"
#include "src/main.h"
#include "src/simulation_quantity.h"
#include "src/speech.h"
#include "src/strings.h"
#include "src/watcher.h"

namespace voice {

namespace {

// Native writers hand over any bytes.
std::string native_text(const char* text) { return strings::repaired_utf8(text ? text : ""); }

// Event text is copied into a repaired std::string, so an Input never refers to the native buffer.
// A kind outside the list gives nullopt, which dispatch takes as the end of the queue.
std::optional<Input> input_of(int kind, const char* text, std::uint32_t value) {
    switch (static_cast<NativeEvent>(kind)) {
    case NativeEvent::ListeningStarted: return Input{Input::Listening{true}};
    case NativeEvent::AudioStopped: return Input{Input::Listening{false}};
    case NativeEvent::Transcript: return Input{Input::Transcript{native_text(text)}};
    case NativeEvent::Failure: return Input{Input::Failure{native_text(text)}};
    case NativeEvent::GestureConfirmed: return Input{Input::GestureApplied{native_text(text), value}};
    case NativeEvent::GestureClosed: return Input{Input::GestureClosed{}};
    }
    return std::nullopt;
}

} // namespace

Handle::Handle(runtime::Sender<Input> sender_, bool strands_)
    : sender(std::move(sender_)), strands(strands_), listen(pet_voice_listen), level(pet_voice_level) {}

// Ownership passes along by clearing the source's m_owner. Without that, destroying the moved-from
// handle would stop the voice service while the new handle still uses it.
Handle::Handle(Handle&& other) noexcept
    : sender(std::move(other.sender)), held(other.held), strands(other.strands), listen(std::move(other.listen)),
      level(std::move(other.level)), m_owner(std::exchange(other.m_owner, false)) {}

Handle::~Handle() {
    if (m_owner) pet_voice_stop();
}

void Handle::dispatch() {
    while (true) {
        // Both are reset on every round, so an event that sets no text or value cannot inherit
        // those of the event before it.
        const char* text = nullptr;
        std::uint32_t value = 0;
        int kind = pet_voice_next(&text, &value);
        auto input = input_of(kind, text, value);
        if (!input) return;
        sender.send(std::move(*input)); // a gone receiver drops it; the queue still empties
    }
}

// Checks the terms, then asks the native side to open the overlay. An error with text is a reason
// to show; an error with an empty string means that no overlay opened and this call has no message
// of its own to give.
std::expected<void, std::string> Handle::gesture(const watcher::Quote& quote, const decimal::Decimal& price,
                                                 std::uint32_t millionths, bool buy, bool reduced,
                                                 const std::optional<decimal::Decimal>& rate) {
    // An absent rate travels as an empty string. It is kept in a local, like the price, script and
    // shader, so that the pointers from c_str stay valid throughout the native call.
    const std::string rate_text = rate ? rate->text() : std::string();
    if (quote.currency != "ARS" && quote.currency != "USD") return std::unexpected("Moneda no disponible.");
    // The native call takes C strings, which end at the first NUL; a symbol or market holding one
    // would arrive cut short. The currency needs no such test, as it has just been matched against
    // two fixed values.
    if (quote.symbol.find('\0') != std::string::npos) return std::unexpected("Símbolo inválido.");
    if (quote.market.find('\0') != std::string::npos) return std::unexpected("Mercado inválido.");
    const std::string price_text = price.normalized().text();
    const std::string script(native::gesture::script_source());
    const std::string shader(native::hand_shader_source());
    // The overlay may open nothing (one is already open, or the script refused the terms and
    // queued its own message, which becomes the notice); claiming success then would leave the
    // panel blocked behind a simulation that never shows.
    if (!pet_gesture(quote.symbol.c_str(), quote.market.c_str(), price_text.c_str(), millionths, quote.currency.c_str(),
                     script.c_str(), shader.c_str(), buy, reduced, rate_text.c_str()))
        return std::unexpected(std::string());
    return {};
}

} // namespace voice

namespace {

constexpr std::size_t correction_length = 240; // characters of a request left for correction

// The first `count` characters (code points) of a UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count) {
    std::int32_t end = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    // U8_FWD_1 steps over a whole character, so the cut never splits one. The first 2 characters
    // of "ñandú" take 3 bytes. A text shorter than count stops at its end and is returned whole.
    for (std::size_t n = 0; n < count && end < length; ++n) U8_FWD_1(text.data(), end, length);
    return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

// An amount as the alert entry shows it: in local notation when it reads as a number.
std::string entry_amount(std::string_view amount) {
    // Text that does not read as a number is kept as spoken, so the user can correct it in the
    // entry.
    auto number = book::number(amount);
    return number ? book::local(*number) : std::string(amount);
}

// Carries out one parsed request on the page Pet is on.
struct Request {
    Pet& pet;
    // The request as spoken. Trade and Confirm look in it for wording that their parsed intent
    // does not carry.
    std::string_view text;
    ui::Window& w;

    // The one quote the spoken ticker names (for a limit order, in its currency or a crypto
    // one); with none or several, the list editor opens for the user to choose.
    std::optional<std::string> instrument(std::string_view ticker, const std::string* currency) {
        std::optional<std::string> found;
        int matches = 0;
        for (const auto& quote : pet.quotes) {
            if (!strings::equal_ignoring_ascii_case(quote.symbol, ticker)) continue;
            // A null currency accepts every quote of the ticker. With "USD", a quote in pesos is
            // skipped unless it is crypto, which stays whatever its currency.
            if (currency && quote.currency != *currency && !quote.crypto()) continue;
            // Only the first key is stored, but counting goes on, so a second match makes the
            // result ambiguous instead of silently picking the first.
            if (++matches == 1) found = quote.key();
        }
        if (matches == 1) return found;
        // The editor opens before the ticker and the message are written, so that both land on the
        // new page. Callers must stop when they get nullopt, since the page has already changed.
        pet.interact(Action::EditList{});
        pet.workspace.input = std::string(ticker);
        pet.workspace.message = "Elegí el instrumento y la moneda en tu lista.";
        return std::nullopt;
    }

    void operator()(const speech::Intent::ShowMarket&) { pet.action(Action::OpenWatchlist{}, w); }
    void operator()(const speech::Intent::ShowAccount&) { pet.action(Action::OpenActivity{}, w); }
    void operator()(const speech::Intent::ShowAlerts&) { pet.action(Action::OpenAlerts{}, w); }
    void operator()(const speech::Intent::EditList&) { pet.action(Action::EditList{}, w); }
    void operator()(const speech::Intent::Refresh&) { pet.action(Action::Refresh{}, w); }
    void operator()(const speech::Intent::NewAlert&) { pet.action(Action::NewAlert{}, w); }
    void operator()(const speech::Intent::Back&) { pet.action(Action::Back{}, w); }
    void operator()(const speech::Intent::ReviewSimulation&) { pet.action(Action::ReviewOrder{}, w); }

    void operator()(const speech::Intent::Pause& v) {
        // The action is a toggle, so it runs only when the state differs. Otherwise asking twice
        // for a pause would resume.
        if (pet.tray_state.paused != v.pause) pet.action(Action::TogglePause{}, w);
    }

    void operator()(const speech::Intent::ShowInstrument& v) {
        const auto& keys = pet.book.keys;
        auto same = [&](const std::string& key) {
            return strings::equal_ignoring_ascii_case(book::ticker(key), v.symbol);
        };
        auto first = std::ranges::find_if(keys, same);
        // The same ticker can stand in the list under several keys, so exactly one match is
        // required. With none or several, the list editor opens with the symbol already entered.
        if (first == keys.end() || std::ranges::count_if(keys, same) != 1) {
            pet.interact(Action::EditList{});
            pet.workspace.input = v.symbol;
            return;
        }
        // The row number is the key's index in pet.book.keys, so it holds only while that list
        // keeps its order.
        const auto position = static_cast<std::size_t>(first - keys.begin());
        pet.navigate(PanelPage::Watchlist);
        pet.action(Action::SelectRow{position}, w);
    }

    void operator()(const speech::Intent::AddToList& v) {
        // An editor that is already open is not opened again; the symbol joins the draft as it
        // stands.
        if (pet.page != PanelPage::ListEditor) pet.interact(Action::EditList{});
        pet.workspace.input = strings::ascii_uppercase(v.symbol);
        // The search gets no ticker as an argument, so the input has to be set first. Unless
        // exactly one candidate comes back, the ticker stays in the entry for the user to finish
        // the choice.
        auto found = pet.instrument_candidates(catalog::Book::Excluded);
        if (found.size() != 1) return;
        pet.workspace.draft.push_back(found.front());
        pet.workspace.input.clear();
    }

    // Only the edited list changes; saving waits for a confirmation or "Guardar acá".
    void operator()(const speech::Intent::RemoveFromList& v) {
        if (pet.page != PanelPage::ListEditor) pet.interact(Action::EditList{});
        auto& draft = pet.workspace.draft;
        auto same = [&](const std::string& key) {
            return strings::equal_ignoring_ascii_case(book::ticker(key), v.symbol);
        };
        const auto count = std::ranges::count_if(draft, same);
        // Erases only a unique match. With two rows of the same ticker, in different markets or
        // currencies, nothing is removed and the message asks for the row.
        if (count == 1) draft.erase(std::ranges::find_if(draft, same));
        else if (count == 0) pet.workspace.message = "Ese símbolo no está en tu lista.";
        else pet.workspace.message = "Elegí la fila según el mercado y la moneda.";
    }

    void operator()(const speech::Intent::AlertFor& v) {
        pet.action(Action::NewAlert{}, w);
        // With no amount or direction spoken, reach is passed as true, which leaves the direction
        // unset in the form. The currency is also left open and comes from the book's setting.
        pet.prepare_spoken_alert(v.symbol, static_cast<std::uint8_t>(book::Metric::Price), true, true, std::nullopt,
                                 "");
    }

    void operator()(const speech::Intent::AlertWhen& v) {
        pet.action(Action::NewAlert{}, w);
        pet.prepare_spoken_alert(v.symbol, v.metric, v.above, v.reach, v.currency, v.amount);
    }

    // A trade only prepares the simulation page; nothing reaches the broker from here.
    void operator()(const speech::Intent::Trade& v) {
        std::optional<std::string> key;
        if (!v.symbol.empty()) {
            // Resolved before anything else changes, so a ticker with no unique quote leaves
            // practice mode alone. A request without a symbol goes on with an empty key.
            key = instrument(v.symbol, nullptr);
            if (!key) return;
        }
        // While orders are being sent, wording that asks for a simulation turns practice on.
        // Without such wording a sale stops here with a message, and a purchase goes on with
        // practice still off.
        if (!pet.tray_state.practice) {
            if (speech::requests_simulation(text)) {
                pet.action(Action::SetPractice{true}, w);
            } else if (!v.buy) {
                pet.workspace.message = "Para calcular una venta, desactivá el envío de órdenes.";
                return;
            }
        }
        // Leaves an open simulation first, so that the new one starts from the watchlist and not
        // from another simulation page.
        if (is_simulation_page(pet.page)) pet.navigate(PanelPage::Watchlist);
        pet.interact(Action::Simulate{v.buy});
        // The form's fields are filled after Simulate has run, because they belong to the page it
        // opens.
        pet.workspace.form_key = std::move(key);
        pet.workspace.select_all = true;
        pet.workspace.input = v.amount;
    }

    // A spoken limit order is always simulated: sending orders is turned off for it.
    void operator()(const speech::Intent::LimitOrder& v) {
        if (v.symbol.empty()) {
            pet.workspace.message = "Elegí el instrumento.";
            return;
        }
        // A unique quote is needed before practice is switched on. If the ticker is ambiguous, the
        // user gets the list editor and the sending mode stays as it was.
        auto key = instrument(v.symbol, &v.currency);
        if (!key) return;
        // Remembered before SetPractice changes the state, because the closing message depends on
        // whether sending was on.
        const bool sending = !pet.tray_state.practice;
        if (sending) pet.action(Action::SetPractice{true}, w);
        if (is_simulation_page(pet.page)) pet.navigate(PanelPage::Watchlist);
        pet.action(Action::Simulate{v.buy}, w);
        auto& workspace = pet.workspace;
        workspace.form_key = std::move(key);
        workspace.limit_price = std::pair{v.currency, v.price};
        if (v.quantity) {
            workspace.input = interactions::SimulationQuantity::entry(*v.quantity);
        } else {
            // With no spoken quantity, a starting one is worked out from the limit price. That can
            // give nothing, and the entry is then left empty for the user.
            auto initial = interactions::SimulationQuantity::initial(v.price);
            workspace.input = initial ? interactions::SimulationQuantity::entry(*initial) : std::string();
        }
        // Selecting a filled entry lets the first typed digit replace the suggested quantity.
        workspace.select_all = !workspace.input.empty();
        if (sending) workspace.message = "Precio límite listo. Se desactivó el envío de órdenes.";
    }

    void operator()(const speech::Intent::Confirm&) {
        // The wording has to fit the page: the check is told whether the alert form is open, so a
        // confirmation meant for another form is turned away before any action runs.
        if (!speech::confirmation_matches(text, pet.page == PanelPage::AlertForm)) {
            pet.workspace.message = "Abrí el formulario que querés confirmar.";
            return;
        }
        switch (pet.page) {
        case PanelPage::ListEditor: return pet.action(Action::SaveList{}, w);
        case PanelPage::AlertForm: return pet.action(Action::SaveAlert{}, w);
        case PanelPage::Chat: pet.workspace.message = "Primero prepará una alerta."; return;
        // Pages without a case of their own also come here, so a confirmation outside the list
        // editor, alert form and chat is handled as one for the simulation.
        default: return pet.action(Action::ConfirmSimulation{}, w);
        }
    }
};

// What a request did that its page does not show, for the notice: every command carried out
// from speech shows what it did. Going back from the first page, pausing, refreshing and the
// simulation's steps change no page of their own; "" for the requests whose page shows them.
std::string_view unseen_effect(const speech::Intent& intent, const tray::State& state) {
    using I = speech::Intent;
    const auto& v = intent.v;
    if (std::holds_alternative<I::Back>(v)) return "No hay una página anterior.";
    // The state is read after the request has run, so this names the new situation, not the one
    // before it.
    if (std::holds_alternative<I::Pause>(v)) return state.paused ? "Seguimiento en pausa." : "Seguimiento reanudado.";
    if (std::holds_alternative<I::Refresh>(v))
        return state.paused ? "Seguimiento en pausa. Reanudalo para actualizar." : "Actualizando cotizaciones.";
    if (std::holds_alternative<I::ReviewSimulation>(v)) return "Primero prepará una simulación.";
    if (std::holds_alternative<I::Confirm>(v)) return "Abrí el formulario que querés confirmar.";
    return "";
}

} // namespace

// Entry point for a request in plain words. On pages other than the three tabs, a request that
// cannot be parsed leaves the page and its entry untouched and only sets the message, so a
// half-filled form is not lost.
void Pet::spoken(std::string_view request, ui::Window& w) {
    auto intent = speech::parse(request);
    if (!intent) {
        // From the three tab pages the text moves to the free-text page for correction.
        if (page == PanelPage::Watchlist || page == PanelPage::Activity || page == PanelPage::Alerts) {
            action(Action::OpenChat{}, w);
            workspace.input = first_characters(request, correction_length);
        }
        workspace.message = "No pude interpretarlo. Revisá el pedido.";
        return;
    }
    // Copied before the visit, which may change page; the comparison below needs the old value.
    const auto before = page;
    std::visit(Request{*this, request, w}, intent->v);
    // A message set by the request itself is kept. Otherwise a request that changed the page
    // counts as visible, except a pause, which is reported even then.
    if (workspace.message.empty() && (page == before || std::holds_alternative<speech::Intent::Pause>(intent->v)))
        workspace.message = std::string(unseen_effect(*intent, tray_state));
}

// Fills the alert form from speech, or opens the instrument picker when the ticker has no single
// match. The portfolio metric needs no instrument and skips that search. A true reach means that
// no direction was given, so it is worked out from the current value at the end.
void Pet::prepare_spoken_alert(std::string_view ticker, std::uint8_t metric, bool above, bool reach,
                               std::optional<std::string_view> currency, std::string_view amount) {
    const auto kind = static_cast<book::Metric>(metric);
    // Shared by both ways out, so the metric, currency and direction are already in place when the
    // user returns from the picker.
    auto fill_form = [&] {
        workspace.alert_metric = kind;
        workspace.alert_usd = currency ? *currency == "USD" : book.usd;
        workspace.direction_set = !reach;
        workspace.alert_above = above;
    };
    if (kind != book::Metric::Portfolio) {
        auto instruments = alerts::alert_instruments(alert_candidates(), ticker, currency);
        if (instruments.size() != 1) {
            fill_form();
            // The picker needs the input for its search text, so the amount waits in stash
            // meanwhile.
            workspace.stash = entry_amount(amount);
            workspace.input = std::string(ticker);
            workspace.picker = true;
            workspace.metric_menu = false;
            page = PanelPage::AlertPicker;
            workspace.message = instruments.empty() ? "No encontré esa cotización. Buscá otro símbolo."
                                                    : "Hay varias coincidencias. Elegí el mercado.";
            return;
        }
        const std::string& key = instruments.front();
        // A key without a loaded quote has no value to compare with, so the watcher is asked for
        // its symbols. This function does not wait for the answer.
        if (std::ranges::none_of(quotes, [&](const watcher::Quote& q) { return q.key() == key; }))
            watcher.send(watcher::Command{watcher::Command::Symbols{book.symbols(key)}});
        workspace.form_key = key;
    }
    fill_form();
    workspace.input = entry_amount(amount);
    workspace.select_all = !workspace.input.empty();
    const auto target = book::number(workspace.input);
    // alert_value takes no arguments and works from the pet's own state, so the key, metric and
    // currency must be set before this call.
    const auto value = alert_value();
    // A target of 1200 against a value of 1000 sets above, and 900 clears it; an equal target
    // counts as above. A direction given in the request is never overridden.
    if (page == PanelPage::AlertForm && !workspace.direction_set && target && value)
        workspace.alert_above = !(*target < *value);
    // Without a current value the direction cannot be worked out. The one passed in stays in the
    // form, and the message asks the user to check it.
    if (reach && !workspace.input.empty() && !value) workspace.message = "Sin cotización. Revisá la condición.";
}
