#include "src/purchase.h"

#include "src/watcher.h"

namespace purchase {

void Purchase::discard() {
    if (stage.is<Stage::Confirming>()) return;
    stage = Stage{Stage::Idle{}};
    quantity.reset();
}

bool supported(const watcher::Quote& quote) {
    bool market = quote.market == "BCBA" || quote.market == "NYSE" || quote.market == "NASDAQ";
    return market && (quote.currency == "ARS" || quote.currency == "USD");
}

// The purchase worker comes with the buying subsystem; until then an order stays estimating.
void Purchase::estimate(Order) { stage = Stage{Stage::Estimating{}}; }

// No purchase worker runs yet, so nothing arrives.
bool Purchase::poll() { return false; }

} // namespace purchase
