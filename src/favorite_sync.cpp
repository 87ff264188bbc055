#include "src/favorite_sync.h"

namespace favorite_sync {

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
