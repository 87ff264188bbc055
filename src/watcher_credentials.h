// The broker credential the watcher hands its server: a key-file path or an access token,
// found afresh for every polling round. Runs on the watcher thread; reads the environment
// and at most one token file. The token is never written, logged or shown.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace watcher {

struct Credentials {
    struct Token {
        std::string text; // handed over as WEZ_API_ACCESS_TOKEN
        friend bool operator==(const Token&, const Token&) = default;
    };
    struct KeyFile {
        std::filesystem::path path; // handed over as WEZ_MCP_HTTP_KEY_FILE; compared by component
        friend bool operator==(const KeyFile&, const KeyFile&) = default;
    };
    std::variant<Token, KeyFile> v;
    friend bool operator==(const Credentials&, const Credentials&) = default;
};

// The biggest token file that is read.
constexpr std::uintmax_t token_file_limit = 16384;

// The first source that is set wins: WEZ_MCP_HTTP_KEY_FILE (the path as given),
// WEZ_API_ACCESS_TOKEN_FILE (a private regular file of at most 16384 bytes holding one
// printable ASCII token), the default key file $HOME/.config/wez/nubo-mcp/pet.env when
// WEZ_API_ACCESS_TOKEN is not set, then WEZ_API_ACCESS_TOKEN itself. Nothing found is no
// credential; an unusable token file is the message "Revisá el archivo del token".
std::expected<std::optional<Credentials>, std::string> credentials();

} // namespace watcher
