// The strict JSON reader with the records of the broker's answers. The first byte names the
// record ("W" crypto watchlist, "A" account activity, "B" broker watchlist, "S" market
// snapshot, "M" MEP reference); the rest is the answer's text.
#include "src/prices.h"
#include "src/watcher.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto text = fuzz_text(data, size).substr(1);
    switch (data[0]) {
    case 'W': (void)json::read<watcher::Watchlist>(text); break;
    case 'A': (void)json::read<watcher::Snapshot>(text); break;
    case 'B': (void)json::read<watcher::BrokerWatchlist>(text); break;
    case 'S': (void)json::read<prices::Snapshot>(text); break;
    case 'M': (void)json::read<prices::Mep>(text); break;
    default: (void)json::read<json::Value>(text); break;
    }
    return 0;
}
