#include "src/private_mcp.h"

#include <cstdlib>
#include <system_error>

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
    if (const char* home = std::getenv("HOME"))
        return std::filesystem::path(home) / ".config/wez/nubo-mcp" / kind.file;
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

} // namespace

std::expected<std::filesystem::path, std::string> server_path() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected("Cannot locate Lumo: " + error.message());
    return server_path_from(executable);
}

std::filesystem::path server_path_from(const std::filesystem::path& executable) {
    return executable.parent_path() / "../Resources/market.mjs";
}

runtime::Command command(const std::filesystem::path& script) {
    const char* path = std::getenv("PATH");
    return {
        .program = (script.parent_path() / "../MacOS/node").string(),
        .arguments = {script.string()},
        .environment = {{"PATH", path ? path : "/usr/bin:/bin"}},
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
