// The MCP client's reading of one line of a server's output. The first byte picks the protocol
// revision agreed in the handshake; the rest is the line. A line with no batch in it must read
// the same under every revision.
#include "platform/mcp/messages.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto version = mcp::protocol_versions[data[0] % mcp::protocol_versions.size()];
    const auto line = fuzz_text(data, size).substr(1);
    auto received = mcp::read_line(line, version);
    auto newest = mcp::read_line(line, mcp::protocol_versions.front());
    if (!received || !newest) return 0;
    FUZZ_CHECK(received->replies.size() == newest->replies.size() && received->answers == newest->answers);
    return 0;
}
