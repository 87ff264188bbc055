/*
 * Turns one line of server output into replies to the client's requests and answers to the
 * server's own. read_line parses the line and hands each message to read_message, which sorts it
 * by its keys: a method makes it a request or a notification, otherwise it has to be a response.
 * Nothing is kept between lines, and one bad message in a batch discards what the earlier ones had
 * yielded.
 */
#include "platform/mcp/messages.h"

#include "platform/json/json.h"

namespace mcp {
namespace {

// The protocol revision under which a server may send several messages as one JSON array.
constexpr std::string_view batch_version = "2025-03-26";

// For example, code -5 with message "busy" gives "JSON-RPC error -5: busy". A part that is missing
// or of another type is left out, and an error that is no object or repeats a key gives the bare
// text.
std::string json_rpc_error(const Json& error) {
    std::string detail = "JSON-RPC error";
    if (!error.is_object() || json::duplicate_key(error)) return detail;
    if (auto code = error.find("code"); code != error.end() && code->is_number_integer())
        detail += " " + std::to_string(code->get<std::int64_t>());
    if (auto message = error.find("message"); message != error.end() && message->is_string())
        detail += ": " + message->get<std::string>();
    return detail;
}

// One message: a response joins `replies`, a request of the server gets its answer in `answers`.
std::expected<void, std::string> read_message(Json& message, Received& received, std::vector<Json>& answers) {
    if (auto repeated = json::duplicate_key(message))
        return std::unexpected("the server sent a message with a " + *repeated);
    auto version = message.is_object() ? message.find("jsonrpc") : message.end();
    if (!message.is_object() || version == message.end() || *version != "2.0")
        return std::unexpected(std::string("the server wrote a message that is not JSON-RPC 2.0"));

    auto id = message.find("id");
    if (auto method = message.find("method"); method != message.end()) {
        if (!method->is_string()) return std::unexpected(std::string("the server sent a method that is not a string"));
        if (id == message.end()) return {}; // a notification: nothing here needs one
        if (*method == "ping") {
            answers.push_back({{"jsonrpc", "2.0"}, {"id", *id}, {"result", Json::object()}});
        } else {
            answers.push_back(
                {{"jsonrpc", "2.0"}, {"id", *id}, {"error", {{"code", -32601}, {"message", "Method not found"}}}});
        }
        return {};
    }

    auto result = message.find("result");
    auto error = message.find("error");
    // The two tests are equal when both keys are present or both absent; a response must have
    // exactly one of them.
    if (id == message.end() || (result == message.end()) == (error == message.end()))
        return std::unexpected(std::string("the server sent a response without an id, a result or an error"));
    if (!id->is_number_integer()) return {}; // not one of ours
    // The result is moved out of the parsed message, so nothing may read it there afterwards.
    if (result != message.end()) received.replies.emplace_back(id->get<std::int64_t>(), std::move(*result));
    else
        received.replies.emplace_back(id->get<std::int64_t>(),
                                      std::unexpected(Failure{FailureKind::Transport, json_rpc_error(*error)}));
    return {};
}

} // namespace

std::expected<Received, std::string> read_line(std::string_view line, std::string_view protocol_version) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Received received;
    if (line.find_first_not_of(" \t") == std::string_view::npos) return received;
    auto parsed = json::parse(line);
    if (!parsed) return std::unexpected(std::string("the server wrote a line that is not JSON"));
    // Under any other revision an array also goes to read_message, which refuses whatever is not
    // an object.
    if (!parsed->is_array() || protocol_version != batch_version) {
        if (auto read = read_message(*parsed, received, received.answers); !read) return std::unexpected(read.error());
        return received;
    }
    if (parsed->empty()) return std::unexpected(std::string("the server sent an empty batch"));
    // Gathered apart because a batch is answered as a whole: pings 7 and 8 plus a response to 3
    // give one reply and a single array of two answers.
    std::vector<Json> answers;
    for (auto& message : *parsed)
        if (auto read = read_message(message, received, answers); !read) return std::unexpected(read.error());
    // A batch without requests leaves this empty, and no empty array is sent back.
    if (!answers.empty()) received.answers.push_back(Json(std::move(answers)));
    return received;
}

} // namespace mcp
