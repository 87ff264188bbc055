/*
 * Tests the favourites sync from the inside out: which JSON its records accept and write, when a
 * preview counts as matching its plan, how the handle tracks the command in flight, and how a real
 * worker behaves against a local server. The handle tests hold the worker's ends of both channels
 * themselves, so they decide when an answer arrives or the worker ends. The worker tests steer the
 * server through a key file that it rereads between calls, and read its call log back to prove
 * what was sent. A confirmation needs the token of an earlier preview from the same worker, so
 * those tests load, prepare and then confirm.
 */
#include "src/favorite_sync.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "platform/mcp/mcp.h"
#include "src/private_mcp.h"
#include "tests/platform/market_server.h"
#include "tests/server_children.h"
#include "tests/temporary_folders.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using favorite_sync::Command;
using favorite_sync::Event;
using favorite_sync::Item;
using favorite_sync::Plan;
using favorite_sync::Preview;

namespace {

// Records

enum class Record { Item, List, Lists, Preview, ResultCount };

// Maps the runtime tag to the type json::read needs at compile time. The parsed value is dropped,
// so the table proves acceptance and says nothing about the contents.
bool reads(Record record, std::string_view text) {
    switch (record) {
    case Record::Item: return json::read<Item>(text).has_value();
    case Record::List: return json::read<favorite_sync::List>(text).has_value();
    case Record::Lists: return json::read<favorite_sync::Lists>(text).has_value();
    case Record::Preview: return json::read<Preview>(text).has_value();
    case Record::ResultCount: return json::read<favorite_sync::ResultCount>(text).has_value();
    }
    // Reached only by a value outside the enumerators, since the cases above all return.
    return false;
}

struct RecordCase {
    std::string_view name;
    Record record;
    std::string_view json;
    bool readable;
};
// Together the rows fix the reading rules. A record may be an object with its keys in any order or
// an array of exactly its fields in order; unknown keys are ignored, while a missing, repeated or
// null field is refused, however deep it sits. A count has to be written as a non-negative
// integer: 2 is read, but 2.0 and 2e0 are not, though their value is the same.
constexpr RecordCase record_cases[] = {
    {"item, keys in another order", Record::Item, R"({"market":"NYSE","symbol":"KO"})", true},
    {"item with a display name", Record::Item, R"({"symbol":"KO","market":"NYSE","name":"Coca-Cola"})", true},
    {"item as an array", Record::Item, R"(["KO","NYSE"])", true},
    {"item array too short", Record::Item, R"(["KO"])", false},
    {"item array too long", Record::Item, R"(["KO","NYSE","x"])", false},
    {"item without market", Record::Item, R"({"symbol":"KO"})", false},
    {"item with a repeated key", Record::Item, R"({"symbol":"KO","market":"NYSE","symbol":"PEP"})", false},
    {"item symbol not a string", Record::Item, R"({"symbol":1,"market":"NYSE"})", false},
    {"list with array items", Record::List, R"({"id":"fav-1","name":"Mis favoritos","items":[["KO","NYSE"]]})", true},
    {"list without id", Record::List, R"({"name":"Mis favoritos","items":[]})", false},
    {"list as an array", Record::List, R"(["fav-1","Tech",[]])", true},
    {"lists, empty", Record::Lists, R"({"lists":[]})", true},
    {"lists with one bad item deep inside", Record::Lists,
     R"({"lists":[{"id":"a","name":"A","items":[{"symbol":"KO","market":"NYSE"},{"symbol":"X"}]}]})", false},
    {"lists as an array", Record::Lists, R"([[["a","A",[]]]])", true},
    {"preview", Record::Preview, R"({"token":"t","listName":"L","add":[],"remove":[],"extra":null})", true},
    {"preview without remove", Record::Preview, R"({"token":"t","listName":"L","add":[]})", false},
    {"preview with a null remove", Record::Preview, R"({"token":"t","listName":"L","add":[],"remove":null})", false},
    {"count", Record::ResultCount, R"({"ok":true,"applied":2})", true},
    {"count as an array", Record::ResultCount, R"([true,2])", true},
    {"count applied 2.0", Record::ResultCount, R"({"ok":true,"applied":2.0})", false},
    {"count applied 2e0", Record::ResultCount, R"({"ok":true,"applied":2e0})", false},
    {"count applied -1", Record::ResultCount, R"({"ok":true,"applied":-1})", false},
    {"count applied as text", Record::ResultCount, R"({"ok":true,"applied":"2"})", false},
    {"count ok as a number", Record::ResultCount, R"({"ok":1,"applied":2})", false},
    {"count with a repeated key", Record::ResultCount, R"({"ok":true,"applied":2,"ok":false})", false},
};

TEST(FavoriteRecords, ReadOnlyWhatTheirTablesSay) {
    for (const auto& c : record_cases) {
        // Names the row in a failure message; EXPECT then lets the remaining rows run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reads(c.record, c.json), c.readable);
    }
}

TEST(FavoriteRecords, PlanWritesOnlyTheKeysItHolds) {
    // A field without a value must vanish from the text instead of appearing as null, while the
    // empty remove list still has to be written as []. The whole string is compared, so the order
    // of the keys counts too.
    Plan existing{.list_id = "fav-1", .name = std::nullopt, .add = {{"KO", "NYSE"}}, .remove = {}};
    EXPECT_EQ(json::write(existing).value(),
              R"({"listId":"fav-1","add":[{"symbol":"KO","market":"NYSE"}],"remove":[]})");
    // The blanks around the name have to reach the JSON untouched; trimming is a matter for the
    // comparison with the preview.
    Plan fresh{.list_id = std::nullopt, .name = " Mi lista ", .add = {}, .remove = {}};
    EXPECT_EQ(json::write(fresh).value(), R"({"name":" Mi lista ","add":[],"remove":[]})");
}

TEST(FavoriteRecords, AnErrorResultIsAFailureEvenWithAGoodRecord) {
    // Both the text and the structured content hold a readable record, so is_error alone has to
    // cause the refusal.
    mcp::ToolResult result{
        .content = {{"text", R"({"lists":[]})"}}, .structured = mcp::Json::parse(R"({"lists":[]})"), .is_error = true};
    EXPECT_FALSE(mcp::record(result).has_value());
}

// Preview verification

TEST(FavoritePreview, MustEchoThePlanByteForByte) {
    // Two additions, so that a preview can return the same items in another order, and one
    // removal, so that a preview can lose it.
    const Plan to_list{.list_id = "fav-1",
                       .name = std::nullopt,
                       .add = {{"KO", "NYSE"}, {"AMD", "NASDAQ"}},
                       .remove = {{"GGAL", "BCBA"}}};
    // Without a list id the name identifies the new list. Blanks on both sides let the table tell
    // a fully trimmed name from one trimmed at the end alone.
    const Plan to_new{.list_id = std::nullopt, .name = " Mi lista ", .add = {{"KO", "NYSE"}}, .remove = {}};
    struct Case {
        std::string_view name;
        // A reference is enough even for the last row, which builds its Plan in place: a temporary
        // bound during aggregate initialisation lives as long as the array.
        const Plan& plan;
        Preview preview;
        bool accepted;
    };
    // Items must match in order, letter case and number, and the token must not be empty. The name
    // matters just for a new list: " Mi lista " is accepted back as "Mi lista" but not as " Mi
    // lista", and a name of blanks is refused whatever comes back.
    const Case cases[] = {
        {"exact", to_list, {"t", "Mis favoritos", to_list.add, to_list.remove}, true},
        {"an existing list's name is not compared", to_list, {"t", "Otra", to_list.add, to_list.remove}, true},
        {"no token", to_list, {"", "Mis favoritos", to_list.add, to_list.remove}, false},
        {"another order", to_list, {"t", "L", {{"AMD", "NASDAQ"}, {"KO", "NYSE"}}, to_list.remove}, false},
        {"another letter case", to_list, {"t", "L", {{"ko", "NYSE"}, {"AMD", "NASDAQ"}}, to_list.remove}, false},
        {"a missing removal", to_list, {"t", "L", to_list.add, {}}, false},
        {"new list, trimmed name", to_new, {"t", "Mi lista", to_new.add, {}}, true},
        {"new list, leading blank kept", to_new, {"t", " Mi lista", to_new.add, {}}, false},
        {"new list, blank name", {std::nullopt, "   ", {}, {}}, {"t", "  ", {}, {}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(favorite_sync::matches_plan(c.preview, c.plan), c.accepted);
    }
}

// The handle, with the test standing in for the worker

std::string failure(const std::optional<Event>& event) {
    // Turns all outcomes into text so that one EXPECT_EQ can check them; the bracketed words tell
    // in a failed comparison what came instead. A plain Event converts to the optional, so the
    // result of next() can be passed as well.
    if (!event) return "(none)";
    auto* failed = std::get_if<Event::Failed>(&event->v);
    return failed ? failed->message : "(not a failure)";
}

// The worker's side of the handle: it receives the commands and sends the events. Call attach()
// before using either member, as both are empty until then.
struct FakeWorker {
    std::optional<runtime::Receiver<Command>> commands;
    std::optional<runtime::Sender<Event>> events;

    void attach(favorite_sync::FavoriteSync& sync) {
        auto [command_sender, command_receiver] = runtime::channel<Command>();
        auto [event_sender, event_receiver] = runtime::channel<Event>();
        // The handle gets the sending end for commands and the receiving end for events, and the
        // fake keeps the opposite ends. With both set, the handle acts as if a Load had started a
        // worker.
        sync.commands.emplace(std::move(command_sender));
        sync.events.emplace(std::move(event_receiver));
        commands.emplace(std::move(command_receiver));
        events.emplace(std::move(event_sender));
    }
    // Empties the queue while counting, so each result covers just the commands that arrived since
    // the previous call.
    std::size_t taken() {
        std::size_t count = 0;
        while (commands->try_receive()) ++count;
        return count;
    }
};

// The contents of these commands do not matter to the handle tests, where the fake worker merely
// counts them.
const Command prepare{Command::Prepare{}};
const Command confirm{Command::Confirm{"t"}};
const Command close_{Command::Close{}};

TEST(FavoriteSyncHandle, WithoutAWorkerCommandsAreTakenAndTheirFailureReported) {
    favorite_sync::FavoriteSync sync;
    EXPECT_FALSE(sync.receive()) << "nothing is in flight";
    // No Load came first, so there is no channel to send into. The handle still turns busy, and
    // the next receive() supplies the failure that suits the command: load_failed for Prepare,
    // confirm_unverified for Confirm.
    sync.send(prepare);
    EXPECT_TRUE(sync.busy);
    EXPECT_EQ(failure(sync.receive()), favorite_sync::load_failed);
    EXPECT_FALSE(sync.busy);
    sync.send(confirm);
    EXPECT_TRUE(sync.busy && sync.confirming);
    EXPECT_EQ(failure(sync.receive()), favorite_sync::confirm_unverified);
    EXPECT_FALSE(sync.busy || sync.confirming);
    // Close with no worker running must change nothing: no busy flag and no channels afterwards.
    sync.send(close_);
    EXPECT_FALSE(sync.busy || sync.commands || sync.events);
}

TEST(FavoriteSyncHandle, OneCommandInFlightAndAConfirmationFreezesEverything) {
    favorite_sync::FavoriteSync sync;
    FakeWorker worker;
    worker.attach(sync);

    // Three commands go in and one comes out: the first Prepare sets busy, which drops the other
    // two.
    sync.send(prepare);
    sync.send(prepare);
    sync.send(confirm);
    EXPECT_EQ(worker.taken(), 1u) << "busy: Prepare and Confirm are dropped";
    // An empty queue whose sender is still alive means "not yet". It must not be taken for a
    // worker that has ended, which the next test covers.
    EXPECT_FALSE(sync.receive()) << "the worker has not answered";
    worker.events->send({Event::Preview{}});
    EXPECT_TRUE(sync.receive());
    EXPECT_FALSE(sync.busy);

    sync.send(confirm);
    EXPECT_TRUE(sync.confirming);
    // Close and Load would each give up the current worker, and with it the answer to the
    // confirmation, so both have to be dropped until that answer is in.
    sync.send(close_);
    sync.send({Command::Load{}});
    sync.send(prepare);
    EXPECT_EQ(worker.taken(), 1u) << "confirming: everything is dropped";
    EXPECT_TRUE(sync.commands && sync.events) << "Close was dropped too";
    worker.events->send({Event::Applied{}});
    auto applied = sync.receive();
    ASSERT_TRUE(applied);
    EXPECT_TRUE(std::holds_alternative<Event::Applied>(applied->v));
    EXPECT_FALSE(sync.busy || sync.confirming);

    // This Prepare is still unanswered when Close arrives. Unlike a confirmation, a preparation
    // can be abandoned.
    sync.send(prepare);
    sync.send(close_);
    EXPECT_FALSE(sync.busy || sync.commands || sync.events) << "Close clears a busy handle at once";
    EXPECT_FALSE(worker.events->send({Event::Preview{}})) << "the worker's reports go nowhere";
    // The one command left is the Prepare queued before Close. Close itself is not passed on as a
    // command; the worker learns of it by its queue closing.
    EXPECT_EQ(worker.taken(), 1u);
    EXPECT_TRUE(worker.commands->finished()) << "the worker's queue is closed";
}

TEST(FavoriteSyncHandle, AWorkerThatEndsUnansweredIsReportedByTheCommandInFlight) {
    for (bool confirming : {false, true}) {
        SCOPED_TRACE(confirming ? "confirm" : "prepare");
        favorite_sync::FavoriteSync sync;
        FakeWorker worker;
        worker.attach(sync);
        sync.send(confirming ? confirm : prepare);
        EXPECT_FALSE(sync.receive());
        // Destroying the sender is what the handle sees when a worker ends without answering.
        worker.events.reset();
        // After a lost Confirm the broker may or may not have applied the change, so the message
        // has to differ from that of a lost Prepare, which changed nothing.
        EXPECT_EQ(failure(sync.receive()), confirming ? favorite_sync::confirm_unverified : favorite_sync::load_failed);
    }
}

// The worker against the local server

fs::path script() { return private_mcp::server_path_from(market_server::contents() / "MacOS/wez-pet"); }

// A worker handle on a key folder of its own, with the call log and a clock the test moves.
struct FavoriteWorker : testing::Test {
    fs::path folder;
    // Shared with the clock's lambda, which copies the pointer instead of capturing the fixture,
    // so a worker that outlives the test still reads valid memory. It is atomic because the test
    // moves it while the worker may be reading.
    std::shared_ptr<std::atomic<std::int64_t>> nanoseconds = std::make_shared<std::atomic<std::int64_t>>(0);
    favorite_sync::FavoriteSync sync;

    void SetUp() override {
        folder = temporary_folders::make("wez-favorites");
        ::setenv("WEZ_MCP_FAVORITES_KEY_FILE", key().c_str(), 1);
        write_key();
        // The script, the clock and the key file have to be in place before the first Load, which
        // starts the worker.
        sync.server_path = script();
        sync.clock = [now = nanoseconds] {
            return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now->load()));
        };
    }
    void TearDown() override {
        // Closes the handle before its folder goes. The handle ignores Close while confirming, so
        // a test should take the answer to its confirmation before it ends.
        sync.send(close_);
        fs::remove_all(folder);
    }

    fs::path key() const { return folder / "favorites.env"; }
    // The key file is read on every call, so a test can change the server's mode between calls.
    void write_key(const std::vector<std::string>& lines = {}) {
        // The file is built under another name and then renamed over the key, which replaces it in
        // one step: a reader finds the old file or the new one, not half of it. The stream is a
        // temporary, closed and flushed at the end of the statement, so the lines appended next
        // follow it. Called without lines, this returns the server to its normal mode.
        std::ofstream(folder / "next.env")
            << "WEZ_API_KEY=test-key\nWEZ_TEST_CALLS=" << (folder / "calls.log").string() << "\n";
        for (const auto& line : lines) std::ofstream(folder / "next.env", std::ios::app) << line << "\n";
        fs::rename(folder / "next.env", key());
    }
    void advance(std::chrono::nanoseconds step) { *nanoseconds += step.count(); }
    std::vector<std::string> calls() const {
        // One tool name per line. A log that does not exist yet reads as an empty list, so
        // counting before the first call gives 0.
        std::ifstream in(folder / "calls.log");
        std::vector<std::string> found;
        for (std::string line; std::getline(in, line);) found.push_back(line);
        return found;
    }
    std::size_t count(std::string_view tool) const { return std::size_t(std::ranges::count(calls(), tool)); }
    // Polls the handle until an event arrives. The limit runs on the real clock, so advance()
    // cannot shorten the wait. On a timeout it records a test failure and returns a Failed event,
    // so callers need no special case.
    Event next(std::chrono::milliseconds limit = 20s) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (auto event = sync.receive()) return std::move(*event);
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "no event within the limit";
        return {Event::Failed{"(timed out)"}};
    }
    // Records a failure and returns an empty list if anything but lists comes back; check the size
    // before indexing the result.
    std::vector<favorite_sync::List> load() {
        sync.send({Command::Load{}});
        auto event = next();
        auto* lists = std::get_if<Event::Lists>(&event.v);
        if (!lists) ADD_FAILURE() << "no lists: " << failure(event);
        return lists ? lists->lists : std::vector<favorite_sync::List>{};
    }
    // Gives nothing on any other event and records no failure, so callers assert the result before
    // they use it. A test that needs the failure's text sends Prepare itself and calls next().
    std::optional<Preview> prepare_plan(Plan plan) {
        sync.send({Command::Prepare{std::move(plan)}});
        auto event = next();
        auto* preview = std::get_if<Event::Preview>(&event.v);
        if (!preview) return std::nullopt;
        return preview->preview;
    }
    Event confirm_token(std::string token) {
        sync.send({Command::Confirm{std::move(token)}});
        return next();
    }
};

const Plan add_ko{.list_id = "fav-1", .name = std::nullopt, .add = {{"KO", "NYSE"}}, .remove = {{"GGAL", "BCBA"}}};

TEST_F(FavoriteWorker, ReadsPreparesAndConfirmsOnce) {
    auto lists = load();
    // Stops the test here if the lists are missing, since the next lines index them.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].name, "Mis favoritos");
    EXPECT_EQ(lists[1].name, "Tecnología");
    auto preview = prepare_plan(add_ko);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->list_name, "Mis favoritos");
    auto applied = confirm_token(preview->token);
    EXPECT_TRUE(std::holds_alternative<Event::Applied>(applied.v)) << failure(applied);
    auto after = load();
    ASSERT_FALSE(after.empty());
    // KO goes to the end of the list and GGAL is gone, so both halves of the plan were applied.
    EXPECT_EQ(after[0].items, (std::vector<Item>{{"AAPL", "NASDAQ"}, {"SPY", "NYSE"}, {"KO", "NYSE"}}));
    // Four commands produced four calls in the same order, with a single confirmation among them.
    EXPECT_EQ(calls(), (std::vector<std::string>{"get_wez_favorites", "prepare_wez_favorites", "confirm_wez_favorites",
                                                 "get_wez_favorites"}));
}

TEST_F(FavoriteWorker, ConfirmsWithinSixtySecondsOfVerification) {
    load();
    auto late = prepare_plan(add_ko);
    ASSERT_TRUE(late);
    // The limit itself is already too late: a preview aged exactly 60 s is refused, while one of
    // 59.99 s further down is accepted. The test's clock stands still between steps, so these ages
    // are exact.
    advance(60s);
    EXPECT_EQ(failure(confirm_token(late->token)), favorite_sync::confirm_expired);
    EXPECT_EQ(count("confirm_wez_favorites"), 0u) << "nothing is sent once the time is up";

    // No Load in between: an expired confirmation leaves the worker able to prepare again.
    auto in_time = prepare_plan(add_ko);
    ASSERT_TRUE(in_time);
    advance(59'990ms);
    auto applied = confirm_token(in_time->token);
    EXPECT_TRUE(std::holds_alternative<Event::Applied>(applied.v)) << failure(applied);
    EXPECT_EQ(count("confirm_wez_favorites"), 1u);
}

TEST_F(FavoriteWorker, OnlyTheLastVerifiedPreviewOfThisWorkerCanBeConfirmed) {
    load();
    auto earlier = prepare_plan(add_ko);
    ASSERT_TRUE(earlier);
    write_key({"WEZ_TEST_MODE=mismatch:prepare_wez_favorites"});
    sync.send({Command::Prepare{add_ko}});
    EXPECT_EQ(failure(next()), favorite_sync::preview_mismatch);
    // The earlier token was good until the second Prepare. Starting a new preparation discards it,
    // even though that preparation failed.
    EXPECT_EQ(failure(confirm_token(earlier->token)), favorite_sync::confirm_expired)
        << "a failed preparation leaves nothing to confirm";

    write_key();
    auto again = prepare_plan(add_ko);
    ASSERT_TRUE(again);
    load(); // a new worker, which never saw that preview
    EXPECT_EQ(failure(confirm_token(again->token)), favorite_sync::confirm_expired);
    // Both refusals were made before any call, so the server saw no confirmation at all.
    EXPECT_EQ(count("confirm_wez_favorites"), 0u);
}

TEST_F(FavoriteWorker, AnUnverifiedConfirmationIsNeverRepeated) {
    struct Case {
        std::string_view name, mode;
    };
    const Case cases[] = {
        {"count one too high", "mismatch:confirm_wez_favorites"},
        {"server exits", "exit:confirm_wez_favorites"},
        {"no answer within the limit", "hang:confirm_wez_favorites"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sync.call_limit = c.mode.starts_with("hang") ? 3s : private_mcp::call_limit; // taken by the next Load
        // An earlier row may have changed the stored lists; without this the same plan would start
        // from different contents. Removing a file that is absent is not an error.
        fs::remove(folder / "market-state.json"); // the lists as the broker starts them
        // Clears the mode left by the previous row, so that loading and preparing succeed and just
        // the confirmation goes wrong.
        write_key();
        load();
        auto preview = prepare_plan(add_ko);
        ASSERT_TRUE(preview);
        write_key({"WEZ_TEST_MODE=" + std::string(c.mode)});
        // The log keeps growing across the rows, so the check compares with the count before the
        // confirmation: exactly one more means no retry.
        auto before = count("confirm_wez_favorites");
        EXPECT_EQ(failure(confirm_token(preview->token)), favorite_sync::confirm_unverified);
        EXPECT_EQ(count("confirm_wez_favorites"), before + 1);
    }
}

TEST_F(FavoriteWorker, AServerKilledDuringTheConfirmationLeavesItUnverified) {
    load();
    auto preview = prepare_plan(add_ko);
    ASSERT_TRUE(preview);
    write_key({"WEZ_TEST_MODE=hang:confirm_wez_favorites"});
    sync.send({Command::Confirm{preview->token}});
    auto until = std::chrono::steady_clock::now() + 10s;
    // Waits until the log shows that the call reached the server. Killing it earlier would test a
    // confirmation that was not sent.
    while (count("confirm_wez_favorites") == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    auto running = servers();
    ASSERT_EQ(running.size(), 1u);
    ::kill(running[0], SIGKILL);
    EXPECT_EQ(failure(next()), favorite_sync::confirm_unverified);
    EXPECT_EQ(count("confirm_wez_favorites"), 1u);
}

TEST_F(FavoriteWorker, ATokenTheServerLetExpireIsUnverified) {
    write_key({"WEZ_TEST_TOKEN_TTL=1"});
    auto before = load();
    auto preview = prepare_plan(add_ko);
    ASSERT_TRUE(preview);
    // A real wait, because the server's token lifetime does not follow the test's clock. The
    // worker's clock has not moved, so it still takes the preview as fresh and sends it; that is
    // why the result is unverified and not expired.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(failure(confirm_token(preview->token)), favorite_sync::confirm_unverified);
    EXPECT_EQ(load(), before) << "the broker's lists are unchanged";
}

TEST_F(FavoriteWorker, WithoutAKeyFileEachCommandSaysSoUntilTheFileExists) {
    fs::remove(key());
    sync.send({Command::Load{}});
    EXPECT_EQ(failure(next()), "Falta configurar el acceso a favoritos de WEZ.");
    sync.send({Command::Prepare{add_ko}});
    EXPECT_EQ(failure(next()), "Falta configurar el acceso a favoritos de WEZ.");
    write_key();
    // Succeeds without another Load: the key file is looked for again on each command, so a
    // missing one is not remembered.
    sync.send({Command::Prepare{add_ko}});
    auto event = next();
    EXPECT_TRUE(std::holds_alternative<Event::Preview>(event.v)) << failure(event);
}

TEST_F(FavoriteWorker, ALoadDuringAPreparationReplacesTheWorker) {
    // Set before load(), because the limit is taken when a Load starts the worker.
    sync.call_limit = 3s;
    load();
    write_key({"WEZ_TEST_MODE=hang:prepare_wez_favorites"});
    sync.send({Command::Prepare{add_ko}});
    write_key();
    // Load is accepted while a Prepare is in flight, unlike a second Prepare. Its first event must
    // be the lists; the abandoned preview would make load() fail.
    auto lists = load();
    EXPECT_EQ(lists.size(), 2u) << "the new worker answers; the old preview never arrives";
}

TEST_F(FavoriteWorker, CloseDuringAPreparationLeavesNoServerBehind) {
    sync.call_limit = 3s;
    load();
    write_key({"WEZ_TEST_MODE=hang:prepare_wez_favorites"});
    sync.send({Command::Prepare{add_ko}});
    sync.send(close_);
    // The handle is free at once, although the worker may still be waiting for its hung call.
    EXPECT_FALSE(sync.busy);
    EXPECT_FALSE(sync.receive());
    // The hung call has to reach its 3 s limit before the worker can close its session, so the
    // wait is well above that.
    auto until = std::chrono::steady_clock::now() + 15s;
    while (!servers().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(servers().empty()) << "the worker closed its session once its call ended";
}

} // namespace
