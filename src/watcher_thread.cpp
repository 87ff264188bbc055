/*
 * Runs the watcher's loop on a worker thread: it handles waiting commands first, then sleeps until
 * a round is due and polls the MCP server. A round finds the credential, reuses or reopens the
 * session, and runs the crypto, account and market calls together, each reporting its own events.
 * What lasts between rounds lives in one Watcher owned by the loop. Commands race the round, and
 * one that changes something abandons it, so a round can stop at any co_await.
 */
#include "src/watcher_thread.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "src/prices.h"
#include "src/private_mcp.h"

namespace watcher {
namespace {

constexpr std::string_view no_connection = "Sin conexión al MCP";

json::Value no_arguments() { return json::Value::object(); }

// Everything the thread keeps from round to round.
struct Watcher {
    std::filesystem::path script;
    std::optional<runtime::Sender<Event>> events; // set before the first round
    Limits limits;
    std::vector<std::string> symbols;
    bool paused = false;
    // Already due, so the first round does not wait for an interval.
    runtime::Clock::time_point due = runtime::Clock::now();
    std::optional<mcp::Session> session;
    // The credential that the session was opened with; finding another one makes the round open a
    // new session.
    std::optional<Credentials> session_credential;
    prices::Prices prices = prices::Prices::load();
    PriceTable crypto_prices;
    PriceTable broker_prices;
    ActivityHistory activity;

    // A failed send means Pet is gone; the thread learns that when the commands end.
    void send(Event event) const { events->send(std::move(event)); }
    Sink sink() const {
        return [this](Event event) { send(std::move(event)); };
    }

    runtime::Task<void> round();
    // The three groups of tools at once; false when the session should not be used again.
    runtime::Task<bool> poll(bool with_credential);
    runtime::Task<bool> fetch_quotes();
    runtime::Task<bool> fetch_activity();
    runtime::Task<bool> fetch_broker();
    runtime::Task<bool> fetch_account_group();
    runtime::Task<void> fetch_market();
    // Takes one command; false when the channel has closed.
    bool handle(std::optional<Command> command);
};

bool Watcher::handle(std::optional<Command> command) {
    if (!command) return false;
    std::visit(
        [&](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Command::Symbols>) {
                // Returns before due is touched, so resending the same list does not hasten a
                // round. The comparison is by order too: the same symbols rearranged are a new
                // list.
                if (c.symbols == symbols) return;
                symbols = std::move(c.symbols);
            } else if constexpr (std::is_same_v<C, Command::Pause>) {
                paused = c.paused;
            }
            // Refresh has no branch above because this is all it does. Pausing also sets it, so
            // the first round after a resume starts at once.
            due = runtime::Clock::now();
        },
        command->v);
    return true;
}

runtime::Task<void> Watcher::round() {
    co_await runtime::sleep_until(due);
    // Set before the calls, so the interval runs from start to start: a round that begins at 0 s
    // and takes 15 s is followed by one at 60 s, not at 75 s.
    due = runtime::Clock::now() + limits.round_interval;
    send({Event::Refreshing{}});

    std::optional<Credentials> credential;
    // A missing or unusable credential is reported but does not end the round: crypto quotes and
    // market prices are still fetched, through a session without a credential.
    if (auto found = credentials(); !found) {
        send({Event::Account{{Account::Error{found.error()}}}});
        send({Event::BrokerUnavailable{}});
    } else if (!*found) {
        send({Event::Account{{Account::Unlinked{}}}});
    } else {
        credential = std::move(**found);
    }

    // Two empty optionals compare equal, so a session opened without a credential is reused as
    // long as there is still none.
    bool reusable = session && session->is_open() && session_credential == credential;
    if (!reusable) {
        // The old session is dropped before the new server starts. If connect fails, session stays
        // empty and the next round tries again.
        session.reset();
        session_credential = credential;
        session = co_await connect(script, credential, limits.handshake_limit);
    }
    if (!session) {
        // Without a credential the account's state was already sent above, and repeating it as a
        // connection error would hide the real cause.
        if (credential) {
            send({Event::Account{{Account::Error{std::string(no_connection)}}}});
            send({Event::BrokerUnavailable{}});
        }
        send({Event::Status{std::string(no_connection)}});
        // The prices kept from earlier rounds, or loaded at the start, still go out when no server
        // answers.
        send({Event::Prices{prices}});
        co_return;
    }
    if (!co_await poll(credential.has_value())) session.reset(); // dropped, not closed: it failed
}

runtime::Task<bool> Watcher::poll(bool with_credential) {
    // Skipping the account calls counts as healthy, otherwise a round without a credential would
    // drop its session each time. The lambda must stay a named local, because its coroutine reads
    // the captures through it until all() has finished.
    auto account_group = [&]() -> runtime::Task<bool> {
        if (!with_credential) co_return true;
        co_return co_await fetch_account_group();
    };
    // The market group returns nothing to judge, so its failures alone never cost the session.
    auto [quotes_healthy, account_healthy, market] =
        co_await runtime::all(fetch_quotes(), account_group(), fetch_market());
    (void)market;
    co_return quotes_healthy&& account_healthy;
}

runtime::Task<bool> Watcher::fetch_quotes() {
    auto watchlist = co_await call_with<Watchlist>(*session, "get_crypto_watchlist", no_arguments(), limits.call_limit);
    if (!watchlist) {
        // Only a transport failure makes the session unfit for the next round. After any other
        // failure the result is true and the session is kept.
        bool transport = watchlist.error() == Failure::Transport;
        send({Event::Status{std::string(transport ? no_connection : no_recent_quotes)}});
        co_return !transport;
    }
    std::move(*watchlist).publish(sink(), crypto_prices);
    co_return true;
}

runtime::Task<bool> Watcher::fetch_account_group() {
    auto [activity_healthy, broker_healthy] = co_await runtime::all(fetch_activity(), fetch_broker());
    co_return activity_healthy&& broker_healthy;
}

runtime::Task<bool> Watcher::fetch_activity() {
    auto snapshot =
        co_await call_with<Snapshot>(*session, "get_wez_account_activity", no_arguments(), limits.call_limit);
    if (!snapshot) {
        std::string_view text = snapshot.error() == Failure::Transport      ? no_connection
                                : snapshot.error() == Failure::Unauthorized ? "Renová el token de WEZ"
                                                                            : "No pude leer tu actividad";
        send({Event::Account{{Account::Error{std::string(text)}}}});
        co_return snapshot.error() != Failure::Transport;
    }
    // Sent before update() gets the sink, so whatever it reports reaches Pet after the account
    // state.
    send({Event::Account{{Account::Connected{}}}});
    activity.update(std::move(*snapshot), sink());
    co_return true;
}

runtime::Task<bool> Watcher::fetch_broker() {
    json::Value arguments = no_arguments();
    // With no symbols the argument is left out altogether, not sent as an empty list.
    if (!symbols.empty()) arguments["symbols"] = symbols;
    auto watchlist =
        co_await call_with<BrokerWatchlist>(*session, "get_wez_watchlist", std::move(arguments), limits.call_limit);
    if (!watchlist) {
        // No Account event here: fetch_activity runs alongside and reports the account's state, so
        // this failure withdraws only the broker's list.
        send({Event::BrokerUnavailable{}});
        co_return watchlist.error() != Failure::Transport;
    }
    send({std::move(*watchlist).event(broker_prices)});
    co_return true;
}

runtime::Task<void> Watcher::fetch_market() {
    // Either call may fail alone. Its optional then stays empty, update() is given what did
    // arrive, and the prices are sent in both cases.
    auto [snapshot, mep] = co_await runtime::all(
        call_with<prices::Snapshot>(*session, "get_crypto_market_snapshot", no_arguments(), limits.call_limit),
        call_with<prices::Mep>(*session, "get_mep_reference", no_arguments(), limits.call_limit));
    std::optional<prices::Snapshot> got_snapshot;
    if (snapshot) got_snapshot = std::move(*snapshot);
    std::optional<prices::Mep> got_mep;
    if (mep) got_mep = std::move(*mep);
    prices.update(std::move(got_snapshot), std::move(got_mep));
    send({Event::Prices{prices}});
}

} // namespace

runtime::Task<std::optional<mcp::Session>> connect(const std::filesystem::path& script,
                                                   const std::optional<Credentials>& credential,
                                                   runtime::Clock::duration handshake_limit) {
    runtime::Command command = private_mcp::command(script);
    if (credential) {
        // The two kinds go into different variables, and just one of them is set here for a
        // server.
        if (auto* token = std::get_if<Credentials::Token>(&credential->v))
            command.environment["WEZ_API_ACCESS_TOKEN"] = token->text;
        else command.environment["WEZ_MCP_HTTP_KEY_FILE"] = std::get<Credentials::KeyFile>(credential->v).path.string();
    }
    auto session = co_await mcp::Session::open(std::move(command), handshake_limit);
    if (!session) {
        std::fprintf(stderr, "Watcher could not open its MCP session: %s\n", session.error().detail.c_str());
        co_return std::nullopt;
    }
    co_return std::move(*session);
}

runtime::Task<void> watch(std::filesystem::path script, runtime::Sender<Event> events,
                          runtime::Receiver<Command> commands, Limits limits) {
    Watcher watcher;
    watcher.script = std::move(script);
    watcher.events = std::move(events);
    watcher.limits = limits;
    for (;;) {
        // A command already waiting goes before any round.
        if (auto waiting = commands.try_receive()) {
            // The result can be ignored, since false is returned only for an empty command and
            // this one holds a value.
            watcher.handle(std::move(waiting));
            continue;
        }
        // Asked only once the queue has nothing to give, so commands sent before the channel
        // closed are still handled.
        if (commands.finished()) break;
        // While paused no round is started and no timer runs; the loop waits for a command or for
        // the channel to close.
        if (watcher.paused) {
            if (!watcher.handle(co_await commands.receive())) break;
            continue;
        }
        // The round runs while commands are taken. An unchanged symbol list is absorbed
        // without touching the round; any other command abandons it and is handled.
        auto next_command = [&]() -> runtime::Task<std::optional<Command>> {
            for (;;) {
                auto command = co_await commands.receive();
                // A closed channel gives an empty command and so a null list, which ends this
                // inner loop and lets the race report the closing.
                auto* list = command ? std::get_if<Command::Symbols>(&command->v) : nullptr;
                if (!list || list->symbols != watcher.symbols) co_return command;
            }
        };
        // Index 0 is a command, index 1 a finished round. An abandoned round leaves the session as
        // it stood, and the is_open() test of the next round decides whether it is reused.
        auto outcome = co_await runtime::race(next_command(), watcher.round());
        if (outcome.index() == 0 && !watcher.handle(std::move(std::get<0>(outcome)))) break;
    }
    // A session that failed was already dropped by its round, so only one still held gets an
    // orderly close.
    if (watcher.session) co_await watcher.session->close();
}

runtime::Sender<Command> start(std::filesystem::path script, runtime::Sender<Event> events, Limits limits) {
    auto [sender, receiver] = runtime::channel<Command>();
    auto worker =
        runtime::Worker::start([script = std::move(script), events, receiver = std::move(receiver), limits]() mutable {
            return watch(std::move(script), std::move(events), std::move(receiver), limits);
        });
    if (!worker) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", worker.error().c_str());
        std::abort();
    }
    // Nothing joins the thread; the closing of the command channel is what ends it.
    worker->detach();
    return sender;
}

} // namespace watcher
