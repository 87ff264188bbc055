// The favourites worker handle as the core uses it: commands out, at most one report per
// tick in, and the confirming flag that freezes every action but quitting.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace favorite_sync {

struct Item {
    std::string ticker;
    std::string market;
    bool matches(std::string_view key) const; // same market and ticker parts
};

struct Command {
    struct Load {};
    struct Close {};
    std::variant<Load, Close> v;
};

struct Event {
    struct Lists {};
    struct Failed { std::string message; };
    std::variant<Lists, Failed> v;
};

struct FavoriteSync {
    std::filesystem::path server_path;
    bool confirming = false; // a confirmation is in flight

    void send(Command);
    std::optional<Event> receive();
};

} // namespace favorite_sync
