/*
 * Whether the user was told is kept as the mere existence of an empty file: told() looks for it
 * and remember() has it saved, both finding it through marker_path().
 */
#include "src/hot_key_notice.h"
#include <cstdio>
#include <system_error>
#include "platform/files/files.h"
#include "platform/files/writer.h"

namespace hot_key_notice {

std::expected<std::filesystem::path, std::string> marker_path() {
    auto folder = files::config_folder();
    if (!folder) return std::unexpected(folder.error());
    return *folder / "hot-key-taken";
}

bool told() {
    const auto path = marker_path();
    // With an error_code exists() does not throw; a failed lookup reads as not told.
    std::error_code error;
    return path && std::filesystem::exists(*path, error);
}

void remember() {
    const auto path = marker_path();
    if (!path) {
        std::fprintf(stderr, "Could not note the told hot key: %s\n", path.error().c_str());
        return;
    }
    files::save(*path, "", files::default_mode, [](const std::string& error) {
        std::fprintf(stderr, "Could not note the told hot key: %s\n", error.c_str());
    });
}

} // namespace hot_key_notice
