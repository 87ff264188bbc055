#include "src/favorite_sync.h"

#include "src/watcher.h"

namespace favorite_sync {

std::optional<std::string> resolve_key(std::string_view key, std::span<const watcher::Quote> quotes) {
    auto first = key.find(':');
    bool pending = first != std::string_view::npos && first > 0 && key.ends_with("::") &&
                   key.find(':', first + 1) == key.size() - 2 && key.size() - 2 > first + 1;
    if (!pending) return std::nullopt;
    std::string_view market = key.substr(0, first), ticker = key.substr(first + 1, key.size() - 3 - first);
    std::optional<std::string> found;
    for (const auto& quote : quotes) {
        if (quote.market == "Cripto" || quote.market != market || quote.symbol != ticker) continue;
        if (found) return std::nullopt; // two quotes of that market and ticker: still ambiguous
        found = quote.key();
    }
    return found;
}

bool Item::matches(std::string_view key) const {
    auto first = key.find(':');
    if (first == std::string_view::npos) return false;
    auto second = key.find(':', first + 1);
    return key.substr(0, first) == market && key.substr(first + 1, second - first - 1) == ticker;
}

// No worker runs yet: commands have no one to reach and no report ever arrives.
void FavoriteSync::send(Command) {}

std::optional<Event> FavoriteSync::receive() { return std::nullopt; }

} // namespace favorite_sync
