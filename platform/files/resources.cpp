/*
 * Works out the app's folders purely from the names in a path: resources_folder_of() goes from the
 * executable to the resources, executable_folder_of() goes back. Only resources_folder() asks the
 * system, by reading the /proc/self/exe link.
 */
#include "platform/files/files.h"

#include <system_error>

namespace files {

namespace {

namespace fs = std::filesystem;

// The installed tree's names; the install rules use the same ones.
constexpr std::string_view installed_programs = "bin";
constexpr std::string_view installed_resources = "lib/wez-pet";

// Both names must match: "x/wez-pet" under a parent other than "lib" is treated as the application
// folder.
bool installed(const fs::path& resources) {
    return resources.filename() == "wez-pet" && resources.parent_path().filename() == "lib";
}

} // namespace

fs::path resources_folder_of(const fs::path& executable) {
    const auto folder = executable.parent_path();
    // /opt/bin/pet gives /opt/bin/../lib/wez-pet.
    if (folder.filename() == installed_programs) return folder / ".." / installed_resources;
    return folder / "../Resources";
}

std::expected<fs::path, std::string> resources_folder() {
    std::error_code error;
    auto executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected(error.message());
    return resources_folder_of(executable);
}

fs::path executable_folder_of(const fs::path& resources) {
    if (installed(resources)) return resources / "../.." / installed_programs;
    return resources / "../MacOS";
}

} // namespace files
