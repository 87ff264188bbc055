/*
 * Carries commands from the UI thread to a worker coroutine and brings events back. A Load given
 * to send builds fresh channels and starts a worker; Prepare and Confirm then reuse its queue, and
 * receive polls for the answer. On the worker, work opens the session on the first command and
 * execute passes each command on to load, prepare or confirm. The threads talk through the
 * channels: busy and confirming belong to the handle, the held preview to the worker. A change
 * needs Prepare and then Confirm with no other command between them.
 */
#include "src/favorite_sync.h"

#include <algorithm>
#include "src/book.h"
#include "src/private_mcp.h"
#include "src/strings.h"
#include "src/watcher.h"

namespace favorite_sync {
namespace {

// The one preview this worker may still confirm.
struct Prepared {
    std::string token;
    std::chrono::steady_clock::time_point at; // when it passed verification
    std::size_t expected;                     // additions plus removals
};

// What a worker carries from the handle to its thread.
struct Setup {
    runtime::Sender<Event> events;
    runtime::Receiver<Command> commands;
    std::filesystem::path script;
    Clock clock;
    runtime::Clock::duration limit;
};

// Copies the text into the event, because the view may point into a result that ends with the
// calling coroutine.
Event failed(std::string_view message) { return {Event::Failed{std::string(message)}}; }

runtime::Task<Event> load(mcp::Session& session, runtime::Clock::duration limit) {
    auto lists =
        co_await private_mcp::request<Lists>(session, "get_wez_favorites", json::Value::object(), load_failed, limit);
    if (!lists) co_return failed(lists.error());
    co_return Event{Event::Lists{std::move(lists->lists)}};
}

runtime::Task<Event> prepare(mcp::Session& session, const Plan& plan, std::optional<Prepared>& held, const Clock& clock,
                             runtime::Clock::duration limit) {
    auto arguments = json::to_value(plan);
    auto preview = co_await private_mcp::request<Preview>(session, "prepare_wez_favorites", std::move(arguments),
                                                          prepare_failed, limit);
    if (!preview) co_return failed(preview.error());
    if (!matches_plan(*preview, plan)) co_return failed(preview_mismatch);
    // Reads the token and sizes before preview is moved from below. The confirmation window starts
    // here, after the server's answer; two additions and one removal make expected 3.
    held = Prepared{preview->token, clock(), preview->add.size() + preview->remove.size()};
    co_return Event{Event::Preview{std::move(*preview)}};
}

runtime::Task<Event> confirm(mcp::Session& session, const std::string& token, std::optional<Prepared> prepared,
                             const Clock& clock, runtime::Clock::duration limit) {
    // Whole seconds are compared: 59.9 s floors to 59 and passes, 60.0 s does not. A stale or
    // unknown token fails here without reaching the server.
    bool fresh = prepared && !token.empty() && token == prepared->token &&
                 std::chrono::floor<std::chrono::seconds>(clock() - prepared->at) < confirm_window;
    if (!fresh) co_return failed(confirm_expired);
    json::Value arguments = {{"token", token}, {"confirm", true}};
    // Sent once: the change may have been applied even when its answer is lost.
    auto result = co_await private_mcp::request<ResultCount>(session, "confirm_wez_favorites", std::move(arguments),
                                                             confirm_unverified, limit);
    // A count other than the previewed one is reported as unverified, not as applied, since part
    // of the change may have gone through.
    if (!result || !result->ok || result->applied != prepared->expected) co_return failed(confirm_unverified);
    co_return Event{Event::Applied{}};
}

// Carries out one command. Whatever it is, the held preview is used up by it.
runtime::Task<Event> execute(mcp::Session& session, Command command, std::optional<Prepared>& held, const Clock& clock,
                             runtime::Clock::duration limit) {
    // Emptied before the dispatch, so a second Confirm with the same token finds nothing held and
    // fails as expired, and a failed Prepare leaves no older preview behind.
    auto prepared = std::exchange(held, std::nullopt);
    if (std::holds_alternative<Command::Load>(command.v)) co_return co_await load(session, limit);
    // `asked` points into command, which lives in this coroutine's frame and so outlasts the
    // awaited call.
    if (auto* asked = std::get_if<Command::Prepare>(&command.v))
        co_return co_await prepare(session, asked->plan, held, clock, limit);
    auto& token = std::get<Command::Confirm>(command.v).token;
    co_return co_await confirm(session, token, std::move(prepared), clock, limit);
}

// Serves commands until the handle drops the queue or stops listening, then closes the
// session it opened on the first command.
runtime::Task<void> work(Setup setup) {
    std::optional<mcp::Session> session;
    std::optional<Prepared> held;
    while (auto command = co_await setup.commands.receive()) {
        std::optional<Event> event;
        if (!session) {
            auto opened = co_await private_mcp::connect(setup.script, private_mcp::Key::Favorites);
            // A failed connection leaves session empty, so the next command tries again.
            if (opened) session.emplace(std::move(*opened));
            else event = failed(opened.error());
        }
        if (!event) event = co_await execute(*session, std::move(*command), held, setup.clock, setup.limit);
        if (!setup.events.send(std::move(*event))) break;
    }
    if (session) co_await session->close();
}

} // namespace

// The server must echo the plan exactly; anything else is not the change the user reviewed.
bool matches_plan(const Preview& preview, const Plan& plan) {
    if (preview.token.empty()) return false;
    if (!plan.list_id && strings::trimmed_ascii_space(preview.list_name).empty()) return false;
    // Only the plan's name is trimmed: " Tech " accepts "Tech" from the server but not "Tech ".
    if (plan.name && preview.list_name != strings::trimmed_ascii_space(*plan.name)) return false;
    return preview.add == plan.add && preview.remove == plan.remove;
}

bool Item::matches(std::string_view key) const {
    const auto parts = book::key_parts(key);
    return !parts.crypto() && parts.market == market && parts.ticker == symbol;
}

std::optional<std::string> resolve_key(std::string_view key, std::span<const watcher::Quote> quotes) {
    const auto parts = book::key_parts(key);
    // A pending key has all four parts with the last two empty; a complete key stops here, so
    // running this again changes nothing.
    if (parts.count != 4 || !parts.currency.empty() || !parts.type.empty()) return std::nullopt;
    auto market = parts.market, ticker = parts.ticker;
    auto same = [&](const watcher::Quote& quote) { return quote.symbol == ticker && quote.market == market; };
    auto first = std::ranges::find_if(quotes, same);
    if (first == quotes.end() || first->currency.empty()) return std::nullopt;
    if (std::any_of(std::next(first), quotes.end(), same)) return std::nullopt; // ambiguous
    return first->key();
}

void FavoriteSync::send(Command command) {
    // Even Close and Load are dropped here, so the outcome of a Confirm still reaches receive.
    if (confirming) return;
    if (std::holds_alternative<Command::Close>(command.v)) {
        // Dropping both ends is what stops the worker: its receive ends or its next send fails.
        commands.reset();
        events.reset();
        busy = false;
        return;
    }
    if (std::holds_alternative<Command::Load>(command.v)) {
        auto [command_sender, command_receiver] = runtime::channel<Command>();
        auto [event_sender, event_receiver] = runtime::channel<Event>();
        // Replaces the ends held for an earlier worker, whose late events can then no longer
        // arrive. A Load is therefore accepted while busy.
        commands.emplace(std::move(command_sender));
        events.emplace(std::move(event_receiver));
        Setup setup{std::move(event_sender), std::move(command_receiver), server_path, clock, call_limit};
        // A thread that cannot start drops its event sender, which the next receive reports.
        auto worker = runtime::Worker::start([setup = std::move(setup)]() mutable { return work(std::move(setup)); });
        if (worker) worker->detach();
    } else {
        if (busy) return;
        if (std::holds_alternative<Command::Confirm>(command.v)) confirming = true;
    }
    busy = true;
    if (commands) commands->send(std::move(command));
}

std::optional<Event> FavoriteSync::receive() {
    if (!busy) return std::nullopt;
    if (events) {
        if (auto event = events->try_receive()) {
            busy = confirming = false;
            return event;
        }
        if (!events->finished()) return std::nullopt;
    }
    // The worker ended without an answer. The message is picked before confirming is cleared: a
    // lost Confirm may have been applied, so it must not read as a plain load failure.
    auto message = confirming ? confirm_unverified : load_failed;
    busy = confirming = false;
    return failed(message);
}

} // namespace favorite_sync
