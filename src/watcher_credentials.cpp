/*
 * Turns the environment, and at most one file named by it, into the credential for a round.
 * Sources are tried in a fixed order and the first usable branch returns. A token file that is
 * named but unusable ends the search with an error instead of falling through to a later source.
 */
#include "src/watcher_credentials.h"

#include <cstdlib>
#include <string_view>
#include "platform/files/files.h"
#include "src/strings.h"

namespace watcher {
namespace {

constexpr std::string_view bad_token_file = "Revisá el archivo del token";

// Copies the value, since getenv's storage may change with a later setenv. A variable set to the
// empty string still counts as set.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::expected<Credentials, std::string> token_from_file(const std::filesystem::path& path) {
    // Opened without blocking and judged by the open descriptor, so a FIFO swapped in at the
    // path (a repointed link, a sync tool's temporary) is refused instead of waited on.
    auto content = files::read(path, {.max_bytes = token_file_limit, .private_only = true, .refusal = bad_token_file});
    if (!content || !strings::is_utf8(*content)) return std::unexpected(std::string(bad_token_file));
    // A final newline is trimmed here, while a space inside the token (0x20) is refused by the
    // range check below.
    std::string_view token = strings::trimmed_unicode_space(*content);
    if (token.empty()) return std::unexpected(std::string(bad_token_file));
    for (char c : token)
        if (c < 0x21 || c > 0x7e) return std::unexpected(std::string(bad_token_file));
    return Credentials{Credentials::Token{std::string(token)}};
}

} // namespace

std::expected<std::optional<Credentials>, std::string> credentials() {
    if (auto key_file = variable("WEZ_MCP_HTTP_KEY_FILE")) return Credentials{Credentials::KeyFile{*key_file}};
    if (auto token_file = variable("WEZ_API_ACCESS_TOKEN_FILE")) {
        auto token = token_from_file(*token_file);
        if (!token) return std::unexpected(token.error());
        return *token;
    }
    auto token = variable("WEZ_API_ACCESS_TOKEN");
    // An empty WEZ_API_ACCESS_TOKEN counts as set: it skips the default key file and ends as no
    // credential.
    if (!token) {
        if (auto home = variable("HOME")) {
            auto key_file = std::filesystem::path(*home) / ".config/wez/nubo-mcp/pet.env";
            std::error_code error;
            // With the error_code overload a missing path is plain false, not an exception.
            if (std::filesystem::is_regular_file(key_file, error)) return Credentials{Credentials::KeyFile{key_file}};
        }
    }
    if (token && !token->empty() && strings::is_utf8(*token)) return Credentials{Credentials::Token{*token}};
    return std::nullopt;
}

} // namespace watcher
