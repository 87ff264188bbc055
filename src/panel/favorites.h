// The favourites page: its state through ten stages, and the item functions that compare the
// local list with a broker list. Main thread only; the worker is reached through
// favorite_sync::FavoriteSync.
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

using favorite_sync::Item;

// The markets a ticker can be added on by hand, in the order the page offers them.
inline constexpr std::array<std::string_view, 3> markets{"BCBA", "NASDAQ", "NYSE"};

constexpr std::size_t list_change_limit = 20;     // per review of an existing list
constexpr std::size_t new_list_change_limit = 50; // per review of a new list
constexpr std::size_t name_limit = 80;            // characters of a new list's name
constexpr std::size_t ticker_limit = 12;          // characters of a ticker typed by hand
constexpr std::chrono::seconds review_window{60}; // from the preview's arrival

// How a row of the page shows an item: planned for addition, planned for removal, or as it is.
enum class ItemKind : std::uint8_t { Addition, Removal, Neutral };

struct Manager {
    std::optional<std::size_t> choice; // into `lists`; none for a new list
    std::vector<favorite_sync::List> lists;
    std::string name; // of a new list
    std::vector<Item> add;
    std::vector<Item> remove;
    std::string problem;                // shown by LoadFailed and Unconfirmed
    std::optional<std::string> pending; // the ticker in the entry when the page opened
    std::optional<favorite_sync::Preview> preview;
    std::optional<std::chrono::steady_clock::time_point> previewed_at;
    std::uint8_t market = 0; // into `markets`
    FavoriteStage stage = FavoriteStage::Loading;

    // The chosen list's items; none for a new list.
    std::span<const Item> chosen_items() const;
    // The edited list's items that neither the chosen list nor the planned additions hold.
    std::vector<Item> local_only(std::span<const std::string> draft) const;
    // The chosen list's items not planned for removal.
    std::vector<Item> kept() const;
};

// The item of a broker key of BCBA, NASDAQ or NYSE (market compared byte for byte); none
// for a crypto key, another market or an empty ticker.
std::optional<Item> favorite(std::string_view key);
// The items of the keys in order, each once.
std::vector<Item> favorites(std::span<const std::string> keys);
// Symbol and market equal ignoring ASCII letter case.
bool same(const Item&, const Item&);
bool removable(const Item&); // of a market the page knows, in any letter case
// A ticker typed by hand: trimmed, upper-cased, 1 to 12 of '.', ASCII letters and digits.
std::optional<Item> manual(std::string_view text, std::string_view market);

struct Changes {
    std::vector<Item> add, remove;
};
// What the user changed since the last save, against a broker list: additions are edited
// items neither saved nor listed, removals listed items that were saved and are no longer
// edited.
Changes changes(std::span<const std::string> saved, std::span<const std::string> edited, std::span<const Item> list);

// The local list once a previewed change is merged: how many symbols it holds, and how many of
// them stay only in it (neither removed, listed at the broker nor added).
struct Merged {
    std::size_t size = 0, local_only = 0;
};
Merged merged(std::span<const std::string> draft, const favorite_sync::Preview&, std::span<const Item> listed);

std::string symbols(std::size_t count);                         // "Sin símbolos", "1 símbolo", "3 símbolos"
std::string tally(std::size_t additions, std::size_t removals); // "1 alta · 2 bajas"

} // namespace panel::favorites
