// The favourites page state the core reads and resets.
#pragma once
#include <cstdint>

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
};

} // namespace panel::favorites
