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
// Notes that the user was told: the marker is written on the writer thread, atomically; a
// failure is told on stderr, and the next start tells the user again.
void remember();

} // namespace hot_key_notice
