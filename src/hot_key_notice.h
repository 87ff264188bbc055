// Telling the user once that another program holds the voice hot key: a notification the first
// time a start finds the key taken, and the same words as the panel's notice the first time the
// panel opens after it. Later starts say nothing of it, and no start opens the panel for it; the
// voice bar works all along.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace hot_key_notice {

inline constexpr std::string_view notification = "wez-hot-key"; // its identifier
inline constexpr std::string_view title = "WEZ Pet";

// "hot-key-taken" in the app's configuration folder, there once the user was told.
std::expected<std::filesystem::path, std::string> marker_path();
bool told(); // false without a configuration folder
// Notes that the user was told, writing the marker atomically.
std::expected<void, std::string> remember();

} // namespace hot_key_notice
