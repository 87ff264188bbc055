// Reading one line of an MCP server's output: a JSON-RPC 2.0 message, or under the protocol
// revision that has them a batch of messages. Pure: the session applies what a line brings.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "platform/mcp/mcp.h"

namespace mcp {

// A response: the result of a request, or the JSON-RPC error the server answered with.
using Reply = std::expected<Json, Failure>;

struct Received {
    // Responses whose id is an integer, as the client numbers its requests, in line order.
    std::vector<std::pair<std::int64_t, Reply>> replies;
    // What goes back to the server: the answers to its requests, those of a batch as one array.
    std::vector<Json> answers;
};

// The messages of one line without its newline; a blank line holds none. The error names the
// protocol violation, after which the session cannot go on. A repeated key is kept inside a
// result, for its record's reader to refuse; in the message itself it is a violation.
std::expected<Received, std::string> read_line(std::string_view line, std::string_view protocol_version);

} // namespace mcp
