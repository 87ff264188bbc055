#include "src/private_mcp.h"

#include <cstdlib>
#include <ranges>
#include <system_error>

#include <unistd.h>

#include "platform/files/files.h"

namespace private_mcp {
namespace {

constexpr std::string_view unreachable = "No pude conectar con WEZ.";

struct KeyKind {
    const char* variable; // read here and handed to the server
    const char* file;     // its name beside the watcher's key file or in the default folder
    std::string_view missing;
};
constexpr KeyKind favorites{"WEZ_MCP_FAVORITES_KEY_FILE", "favorites.env",
                            "Falta configurar el acceso a favoritos de WEZ."};
constexpr KeyKind purchases{"WEZ_MCP_PURCHASES_KEY_FILE", "purchases.env", "Falta el permiso de compras de WEZ."};

// The first source that is set gives the candidate; a set but unusable one is not passed over.
std::optional<std::filesystem::path> candidate(const KeyKind& kind) {
    if (const char* own = std::getenv(kind.variable)) return std::filesystem::path(own);
    if (const char* watcher = std::getenv("WEZ_MCP_HTTP_KEY_FILE"))
        return std::filesystem::path(watcher).parent_path() / kind.file;
    if (const char* home = std::getenv("HOME")) return std::filesystem::path(home) / ".config/wez/nubo-mcp" / kind.file;
    return std::nullopt;
}

// An absolute path naming a regular file, through symbolic links; the file is not opened.
std::optional<std::filesystem::path> key_file(const KeyKind& kind) {
    auto path = candidate(kind);
    if (!path || !path->is_absolute()) return std::nullopt;
    std::error_code error;
    if (!std::filesystem::is_regular_file(*path, error)) return std::nullopt;
    return path;
}

bool runnable(const std::filesystem::path& program) {
    std::error_code error;
    return std::filesystem::is_regular_file(program, error) && ::access(program.c_str(), X_OK) == 0;
}

// The node beside the app's executable, else the first on `search`, else the one beside.
std::filesystem::path node(const std::filesystem::path& script, std::string_view search) {
    auto beside = files::executable_folder_of(script.parent_path()) / "node";
    if (runnable(beside)) return beside;
    for (auto folder : std::views::split(search, ':')) {
        // Empty and relative entries lead into the working folder, never where node is meant to be.
        auto candidate = std::filesystem::path(std::string_view(folder)) / "node";
        if (candidate.is_absolute() && runnable(candidate)) return candidate;
    }
    return beside;
}

} // namespace

std::expected<std::filesystem::path, std::string> server_path() {
    auto folder = files::resources_folder();
    if (!folder) return std::unexpected("Cannot locate Lumo: " + folder.error());
    return *folder / "market.mjs";
}

std::filesystem::path server_path_from(const std::filesystem::path& executable) {
    return files::resources_folder_of(executable) / "market.mjs";
}

runtime::Command command(const std::filesystem::path& script) {
    const char* path = std::getenv("PATH");
    const std::string search = path ? path : "/usr/bin:/bin";
    return {
        .program = node(script, search).string(),
        .arguments = {script.string()},
        .environment = {{"PATH", search}},
    };
}

runtime::Task<std::expected<mcp::Session, std::string>> connect(std::filesystem::path script, Key key,
                                                                runtime::Clock::duration limit) {
    const KeyKind& kind = key == Key::Purchases ? purchases : favorites;
    auto file = key_file(kind);
    if (!file) co_return std::unexpected(std::string(kind.missing));
    auto started = command(script);
    started.environment[kind.variable] = file->string();
    auto session = co_await mcp::Session::open(std::move(started), limit);
    if (!session) co_return std::unexpected(std::string(unreachable));
    co_return std::move(*session);
}

namespace detail {

runtime::Task<std::optional<std::string>> call(mcp::Session& session, std::string tool, json::Value arguments,
                                               runtime::Clock::duration limit) {
    if (!arguments.is_object()) co_return std::nullopt;
    auto result = co_await session.call_tool(std::move(tool), std::move(arguments), limit);
    if (!result) co_return std::nullopt;
    auto record = mcp::record(*result);
    if (!record) co_return std::nullopt;
    co_return std::move(*record);
}

} // namespace detail
} // namespace private_mcp
