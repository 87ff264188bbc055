#include "src/hot_key_notice.h"
#include <system_error>
#include "platform/files/files.h"

namespace hot_key_notice {

std::expected<std::filesystem::path, std::string> marker_path() {
    auto folder = files::config_folder();
    if (!folder) return std::unexpected(folder.error());
    return *folder / "hot-key-taken";
}

bool told() {
    const auto path = marker_path();
    std::error_code error;
    return path && std::filesystem::exists(*path, error);
}

std::expected<void, std::string> remember() {
    const auto path = marker_path();
    if (!path) return std::unexpected(path.error());
    return files::write(*path, "", files::default_mode);
}

} // namespace hot_key_notice
