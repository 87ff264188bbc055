// Pet's intake of watcher events: how each report of the watcher thread changes the root
// state, which notices and notifications it raises, and the alert notifications. Main thread.
#include "src/main.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include <fmt/format.h>

#include "platform/ui/notifications.h"
#include "src/strings.h"

namespace {

bool is_crypto(const watcher::Quote& quote) { return quote.crypto(); }

// The messages of an evaluation of the rules; the book goes to disk when it changed a reached flag.
template <class Evaluation> std::vector<std::string> evaluated(Pet& pet, Evaluation evaluation) {
    // A copy is needed because the evaluation changes pet.book in place. Comparing by value
    // afterwards spares the disk a write for each batch that flips no flag.
    const auto before = pet.book.alerts;
    auto messages = evaluation();
    if (pet.book.alerts != before) pet.saves.save_alert_state(pet.book);
    return messages;
}

std::string_view account_word(const watcher::Account& account) {
    if (std::holds_alternative<watcher::Account::Connected>(account.v)) return "connected";
    if (std::holds_alternative<watcher::Account::Unlinked>(account.v)) return "disabled";
    return "unavailable";
}

// The last line uses std::get, which throws for any other alternative, so a new kind of account
// needs its own branch above it.
std::string tray_status(const watcher::Account& account) {
    if (std::holds_alternative<watcher::Account::Connected>(account.v)) return "Cuenta conectada";
    if (std::holds_alternative<watcher::Account::Unlinked>(account.v)) return "Cuenta sin vincular";
    return std::get<watcher::Account::Error>(account.v).text;
}

// Whether the change of account state is worth a line for developers: a first state, another
// kind, or another error text.
bool account_changed(const std::optional<watcher::Account>& before, const watcher::Account& now) {
    return !before || *before != now;
}

// What notification daemons show of a summary and a body; an activity title or an alert message
// from the server may be as long as it likes.
constexpr std::size_t notification_title_limit = 120;
constexpr std::size_t notification_body_limit = 400;

// Without a window there is no app to post through, and the notification is dropped, not kept for
// later.
void post(Pet& pet, const std::string& identifier, const std::string& title, const std::string& body) {
    if (!pet.window) return;
    ui::post_notification(pet.window->app(), identifier, strings::shortened(title, notification_title_limit),
                          strings::shortened(body, notification_body_limit));
}

void take(Pet& pet, watcher::Event::Refreshing&) { pet.refreshing = true; }

void take(Pet& pet, watcher::Event::Symbols& e) { pet.workspace.crypto_symbols = std::move(e.symbols); }

void take(Pet& pet, watcher::Event::Quotes& e) {
    // Logged while no crypto quote is held: before the first batch, and again after a Status event
    // has erased them. It must run before receive_prices fills the list.
    if (std::ranges::none_of(pet.quotes, is_crypto)) std::fputs("Reference price received\n", stderr);
    pet.refreshing = false;
    pet.status_error.reset();
    // The pet reacts only to the instrument on show, the selected one, and an unchanged direction
    // leaves its mood alone. The batch has to be searched here because it is moved away below.
    if (pet.panel_open && pet.page == PanelPage::Watchlist && !e.quotes.empty()) {
        auto moved =
            std::ranges::find_if(e.quotes, [&](const watcher::Quote& q) { return q.key() == pet.book.selected; });
        if (moved != e.quotes.end() && moved->direction != std::strong_ordering::equal)
            pet.react(moved->direction == std::strong_ordering::greater ? mascot::mood::cheer : mascot::mood::downcast);
    }
    pet.receive_prices(std::move(e.quotes), false);
}

void take(Pet& pet, watcher::Event::Prices& e) {
    pet.prices = std::move(e.prices);
    // New reference prices can bring a rule to its target with no new quote, so the rules run
    // again over the quotes already held.
    pet.notify_alerts(evaluated(pet, [&] { return pet.book.reference_readings(pet.quotes, pet.prices); }));
}

void take(Pet& pet, watcher::Event::Broker& e) {
    // all_of is also true for an empty list, so the line is written whenever no broker quote is
    // held yet.
    if (std::ranges::all_of(pet.quotes, is_crypto))
        std::fprintf(stderr, "Broker watchlist received (partial: %s)\n", e.partial ? "true" : "false");
    pet.workspace.catalog = std::move(e.catalog);
    // On the two editing pages the && skips the call itself, so the book does not change under an
    // open editor. It reads e.quotes, so it must stay ahead of the move below.
    if (pet.page != PanelPage::ListEditor && pet.page != PanelPage::Favorites && pet.book.add_market_defaults(e.quotes))
        pet.persist();
    pet.workspace.partial = e.partial;
    pet.workspace.no_broker_list = false;
    pet.workspace.portfolio_return = e.portfolio_return;
    pet.receive_prices(std::move(e.quotes), true);
}

void take(Pet& pet, watcher::Event::BrokerUnavailable&) {
    pet.workspace.no_broker_list = true;
    pet.workspace.partial = false;
    pet.workspace.portfolio_return.reset();
    // Only the broker's quotes go; the crypto quotes come from another tool call and stay valid.
    std::erase_if(pet.quotes, [](const watcher::Quote& q) { return !is_crypto(q); });
}

// The counterpart of BrokerUnavailable: crypto quotes go and broker quotes stay. The watcher sends
// this in place of Quotes when it has none, so it must end the refreshing state too.
void take(Pet& pet, watcher::Event::Status& e) {
    std::erase_if(pet.quotes, is_crypto);
    pet.status_error = std::move(e.text);
    pet.refreshing = false;
}

void take(Pet& pet, watcher::Event::Account& e) {
    if (account_changed(pet.account, e.account))
        std::fprintf(stderr, "Activity sync: %.*s\n", int(account_word(e.account).size()),
                     account_word(e.account).data());
    bool connected = std::holds_alternative<watcher::Account::Connected>(e.account.v);
    if (!connected) pet.recent.clear();
    // Only the step from Connected to Error is announced, so an outage lasting many rounds posts
    // once. A first state that is already an error posts nothing.
    bool was_connected = pet.account && std::holds_alternative<watcher::Account::Connected>(pet.account->v);
    if (was_connected && std::holds_alternative<watcher::Account::Error>(e.account.v))
        post(pet, "wez-connection", "WEZ · Seguimiento interrumpido",
             "No pude leer los movimientos. Voy a volver a intentar en un minuto.");
    pet.tray_state.status = tray_status(e.account);
    // Assigned last, because the log line and the notice above compare against the previous state.
    pet.account = std::move(e.account);
}

void take(Pet& pet, watcher::Event::Recent& e) { pet.recent = std::move(e.rows); }

void take(Pet& pet, watcher::Event::Activity& e) {
    // Dividend payments are recognised by the start of the title, so this text must match the
    // server's wording. A muted one causes no reaction, no unread count and no notification.
    if (!pet.book.dividends && e.title.starts_with("Pago de dividendos")) return;
    pet.react(mascot::mood::alert);
    if (!(pet.panel_open && pet.page == PanelPage::Activity)) ++pet.tray_state.unread;
    post(pet, "wez-activity", fmt::format("WEZ · {}", e.title), e.detail);
}

} // namespace

// The alternative held picks the overload of take, so a new event without one does not compile.
// The event is owned here, which lets the overloads move out of it.
void Pet::receive(watcher::Event event) {
    std::visit([&](auto& e) { take(*this, e); }, event.v);
    if (window) window->notify();
}

// The order matters: the history and the rules read the batch before it is moved into quotes, and
// the favourite keys and reference readings need the merged list afterwards. A history that cannot
// be written is logged and the prices are still used.
void Pet::receive_prices(std::vector<watcher::Quote> batch, bool broker) {
    if (auto recorded = history.record(batch); !recorded)
        std::fprintf(stderr, "Could not persist quote history: %s\n", recorded.error().c_str());
    auto messages = evaluated(*this, [&] { return book.readings(batch, workspace.portfolio_return, broker); });
    // Erases the side that the batch replaces. With broker true a crypto quote gives true != true
    // and stays, while a broker quote gives false != true and goes.
    std::erase_if(quotes, [&](const watcher::Quote& q) { return is_crypto(q) != broker; });
    std::ranges::move(batch, std::back_inserter(quotes));
    if (!broker) {
        notify_alerts(std::move(messages));
        return;
    }
    resolve_favorite_keys();
    notify_alerts(std::move(messages));
    notify_alerts(evaluated(*this, [&] { return book.reference_readings(quotes, prices); }));
}

// Each message overwrites the bubble, so with several at once only the last remains there, though
// each is passed to post.
void Pet::notify_alerts(std::vector<std::string> messages) {
    for (auto& message : messages) {
        react(mascot::mood::alert);
        workspace.alert_bubble = message;
        post(*this, "wez-alert", "WEZ · Se alcanzó tu objetivo", message);
    }
}
