// The favourites worker handle as the core uses it: commands out, at most one report per
// tick in, and the confirming flag that freezes every action but quitting.
#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace watcher { struct Quote; }

namespace favorite_sync {

struct Item {
    std::string ticker;
    std::string market;
    bool matches(std::string_view key) const; // same market and ticker parts
};

// The full key of the one broker quote a pending key ("BCBA:GGAL::") names by market and
// ticker; nothing for another key, or when no quote or several match.
std::optional<std::string> resolve_key(std::string_view key, std::span<const watcher::Quote> quotes);

struct Command {
    struct Load {};
    struct Close {};
    std::variant<Load, Close> v;
};

// One of the broker's favourites lists.
struct List {
    std::string name;
    std::vector<Item> items;
};

// The server's preview of a prepared change to one list.
struct Preview {
    std::string token;
    std::string list_name;
    std::vector<Item> added;
    std::vector<Item> removed;
};

struct Event {
    struct Lists { std::vector<List> lists; };
    struct Preview { favorite_sync::Preview preview; };
    struct Applied {};
    struct Failed { std::string message; };
    std::variant<Lists, Preview, Applied, Failed> v;
};

struct FavoriteSync {
    std::filesystem::path server_path;
    bool confirming = false; // a confirmation is in flight

    void send(Command);
    std::optional<Event> receive();
};

} // namespace favorite_sync
