#include "src/panel/purchase_views.h"

#include "src/main.h"

namespace panel::purchase_views {

std::optional<decimal::Decimal> draft_total(const std::optional<decimal::Decimal>& saved_quantity,
                                            const decimal::Decimal& entry,
                                            const std::optional<decimal::Decimal>& unit_price) {
    const auto& factor = saved_quantity ? saved_quantity : unit_price;
    if (!factor) return std::nullopt;
    auto product = factor->multiply(entry);
    if (!product) return std::nullopt;
    return *product;
}

} // namespace panel::purchase_views

bool Pet::purchase_ready() const {
    const auto* quote = selected();
    bool connected = account && std::holds_alternative<watcher::Account::Connected>(account->v);
    return !tray_state.practice && !tray_state.paused && connected && quote && purchase::supported(*quote);
}

void Pet::approve_purchase(ui::Window& w) {
    if (page == PanelPage::Purchase && panel_open && purchase_ready() && workspace.side) {
        if (auto order = purchase_order()) purchase.approve(*order);
    }
    w.notify();
}
