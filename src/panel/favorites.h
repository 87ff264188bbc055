// The favourites page state the core reads and resets.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "src/favorite_sync.h"

enum class FavoriteStage : std::uint8_t {
    Loading,
    LoadFailed,
    ChooseList,
    NameList,
    Changes,
    AddTicker,
    Preparing,
    Review,
    Saving,
    Unconfirmed,
};

namespace panel::favorites {

struct Manager {
    FavoriteStage stage = FavoriteStage::Loading;
    std::vector<favorite_sync::List> lists;
    std::optional<favorite_sync::Preview> preview;
    std::optional<std::chrono::steady_clock::time_point> preview_at; // when the preview arrived
    std::string problem;
};

} // namespace panel::favorites
