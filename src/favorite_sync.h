// The broker's favourites lists: the records their three tools exchange, and the worker that
// reads the lists and applies one change in two phases (a preview checked against the plan,
// then one confirmation within 60 seconds). `FavoriteSync` is the UI thread's handle; it never
// waits. Each worker is a detached thread with its own event loop and one MCP session.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include "platform/json/json.h"
#include "platform/runtime/channel.h"

namespace watcher {
struct Quote;
}

namespace favorite_sync {

// One instrument of a broker list, by ticker and market code.
struct Item {
    std::string symbol;
    std::string market;

    // True when the key's market part and ticker part are these, byte for byte; a key
    // without ':' (a crypto asset) never matches.
    bool matches(std::string_view key) const;
    friend bool operator==(const Item&, const Item&) = default;
};

struct List {
    std::string id;
    std::string name;
    std::vector<Item> items;
    friend bool operator==(const List&, const List&) = default;
};

// The result of get_wez_favorites.
struct Lists {
    std::vector<List> lists;
};

// The change asked of prepare_wez_favorites: one of list_id (an existing list) and name (a
// new list) is set, and the unset one is left out of the JSON object.
struct Plan {
    std::optional<std::string> list_id;
    std::optional<std::string> name;
    std::vector<Item> add;
    std::vector<Item> remove;
    friend bool operator==(const Plan&, const Plan&) = default;
};

// The server's preview of a prepared change, with the one-time token that confirms it.
struct Preview {
    std::string token;
    std::string list_name;
    std::vector<Item> add;
    std::vector<Item> remove;
    friend bool operator==(const Preview&, const Preview&) = default;
};

// The result of confirm_wez_favorites.
struct ResultCount {
    bool ok = false;
    std::uint64_t applied = 0;
};

constexpr auto json_schema(json::Tag<Item>) {
    return json::object(json::required("symbol", &Item::symbol), json::required("market", &Item::market)).or_array();
}
constexpr auto json_schema(json::Tag<List>) {
    return json::object(json::required("id", &List::id), json::required("name", &List::name),
                        json::required("items", &List::items))
        .or_array();
}
constexpr auto json_schema(json::Tag<Lists>) { return json::object(json::required("lists", &Lists::lists)).or_array(); }
constexpr auto json_schema(json::Tag<Plan>) {
    return json::object(json::defaulted("listId", &Plan::list_id).omit_empty(),
                        json::defaulted("name", &Plan::name).omit_empty(), json::required("add", &Plan::add),
                        json::required("remove", &Plan::remove));
}
constexpr auto json_schema(json::Tag<Preview>) {
    return json::object(json::required("token", &Preview::token), json::required("listName", &Preview::list_name),
                        json::required("add", &Preview::add), json::required("remove", &Preview::remove))
        .or_array();
}
constexpr auto json_schema(json::Tag<ResultCount>) {
    return json::object(json::required("ok", &ResultCount::ok), json::required("applied", &ResultCount::applied))
        .or_array();
}

// True when the server's preview is exactly the plan: a token, the new list's trimmed name
// (or any name that is not blank for an existing list), and the same items in the same order,
// byte for byte.
bool matches_plan(const Preview&, const Plan&);

// The full key of the one quote a pending key ("NYSE:SPY::") names by market and ticker.
// Nothing for any other key, when no quote matches, when the first match has no currency, or
// when a later quote matches too.
std::optional<std::string> resolve_key(std::string_view key, std::span<const watcher::Quote> quotes);

struct Command {
    struct Load {};
    struct Prepare {
        Plan plan;
    };
    struct Confirm {
        std::string token;
    };
    struct Close {}; // handled by the handle itself; never reaches a worker
    std::variant<Load, Prepare, Confirm, Close> v;
};

struct Event {
    struct Lists {
        std::vector<List> lists;
    };
    struct Preview {
        favorite_sync::Preview preview;
    };
    struct Applied {};
    struct Failed {
        std::string message;
    };
    std::variant<Lists, Preview, Applied, Failed> v;
};

inline constexpr std::string_view load_failed = "No pude leer los favoritos de WEZ.";
inline constexpr std::string_view prepare_failed = "No pude preparar los cambios. Revisá la lista y los símbolos.";
inline constexpr std::string_view preview_mismatch = "Los cambios no coinciden con la edición. Volvé a revisar.";
inline constexpr std::string_view confirm_expired = "La confirmación venció. Volvé a revisar los cambios.";
inline constexpr std::string_view confirm_unverified =
    "No pude verificar el resultado. Revisá tus favoritos en WEZ antes de reintentar.";

// How long a verified preview may be confirmed.
constexpr std::chrono::seconds confirm_window{60};

// The monotonic clock the worker reads; it is called on the worker's thread.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The UI thread's handle. At most one command is in flight; while it is a Confirm every
// command is dropped, so `confirming` also freezes the rest of the app.
struct FavoriteSync {
    std::filesystem::path server_path;
    Clock clock = [] { return std::chrono::steady_clock::now(); }; // must be safe to call from any thread
    std::chrono::steady_clock::duration call_limit = std::chrono::seconds{58};
    std::optional<runtime::Receiver<Event>> events;
    std::optional<runtime::Sender<Command>> commands;
    bool busy = false;       // a command was accepted and its event not yet handed out
    bool confirming = false; // the command in flight is a Confirm

    void send(Command);
    std::optional<Event> receive();
};

} // namespace favorite_sync
