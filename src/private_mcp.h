// The local MCP server as every part of the app starts it: where its script lies, the command
// that runs it (program, argument, a cleared environment), and the one-shot sessions of the
// favourites and purchase workers with their generic tool call. Runs on the calling worker;
// shares nothing but the process environment, which it reads.
//
// The app never opens a key file: it only locates one and hands its path to the server.
#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include "platform/json/json.h"
#include "platform/mcp/mcp.h"
#include "platform/runtime/process.h"
#include "platform/runtime/runtime.h"

namespace private_mcp {

constexpr std::chrono::seconds handshake_limit{10};
constexpr std::chrono::seconds call_limit{58};

// Which credential a one-shot session carries.
enum class Key { Favorites, Purchases };

// The server script in the app's resources folder, found from the running executable
// (files::resources_folder_of): Contents/MacOS/../Resources/market.mjs in the build's
// application folder, PREFIX/bin/../lib/wez-pet/market.mjs in an installed tree, the ".." kept.
// Fails with a message beginning "Cannot locate Lumo" when the executable's own path cannot be
// read.
std::expected<std::filesystem::path, std::string> server_path();
std::filesystem::path server_path_from(const std::filesystem::path& executable);

// node running the script, with an environment of PATH alone: the caller's PATH when set, even
// empty, else "/usr/bin:/bin". The node beside the app's executable when there is one
// (Contents/MacOS/node, or PREFIX/bin/node), else the first on that PATH; with neither, the one
// beside, so that the start fails as for a missing program. Starts nothing; each user adds
// exactly one credential variable.
runtime::Command command(const std::filesystem::path& script);

// Starts a server with the key's file and completes the handshake within `limit`. Fails with
// the key's message when no usable key file is found, else with "No pude conectar con WEZ.".
runtime::Task<std::expected<mcp::Session, std::string>> connect(std::filesystem::path script, Key key,
                                                                runtime::Clock::duration limit = handshake_limit);

// Calls `tool` with an object of arguments and reads its record as a T. Any failure (arguments
// not an object, no reply within `limit`, a broken session, an error result, a record that does
// not read as a T) gives `failure`, the caller's sentence for that tool.
template <class T> runtime::Task<std::expected<T, std::string>> request(mcp::Session& session, std::string tool,
                                                                        json::Value arguments, std::string_view failure,
                                                                        runtime::Clock::duration limit = call_limit);

namespace detail {
// The record's JSON text, or nothing on any failure.
runtime::Task<std::optional<std::string>> call(mcp::Session&, std::string tool, json::Value arguments,
                                               runtime::Clock::duration limit);
} // namespace detail

template <class T> runtime::Task<std::expected<T, std::string>> request(mcp::Session& session, std::string tool,
                                                                        json::Value arguments, std::string_view failure,
                                                                        runtime::Clock::duration limit) {
    auto record = co_await detail::call(session, std::move(tool), std::move(arguments), limit);
    if (!record) co_return std::unexpected(std::string(failure));
    auto value = json::read<T>(*record);
    if (!value) co_return std::unexpected(std::string(failure));
    co_return std::move(*value);
}

} // namespace private_mcp
