// The handling behind the dispatcher: the panel's editing state, the simulation pages,
// and the keyboard.
#include "src/interactions.h"

#include <algorithm>
#include "native/event_queue.h"
#include "native/window.h"
#include "src/alerts.h"
#include "src/catalog.h"
#include "src/main.h"
#include "src/simulation_quantity.h"
#include "src/voice.h"

namespace interactions {

std::optional<text_field::Kind> field_kind(PanelPage page, bool naming_list, bool adding_ticker) {
    switch (page) {
    case PanelPage::Chat:
        return text_field::Kind::FreeText;
    case PanelPage::ListEditor:
    case PanelPage::AlertPicker:
        return text_field::Kind::Symbol;
    case PanelPage::AlertForm:
    case PanelPage::Simulation:
        return text_field::Kind::Amount;
    case PanelPage::Favorites:
        if (naming_list) return text_field::Kind::Name;
        if (adding_ticker) return text_field::Kind::Symbol;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace interactions

void Pet::interact(const Action& a) {
    if ((a.is<Action::StepQuantity>() || a.is<Action::Simulate>() || a.is<Action::ReviewOrder>()) && workspace.gesture) {
        workspace.gesture.reset();
        pet_discard_gesture();
    }
    workspace.message.clear();
    std::visit(
        [&]<class T>(const T& v) {
            if constexpr (std::is_same_v<T, Action::EditList> || std::is_same_v<T, Action::AddSymbol>) {
                if (page != PanelPage::ListEditor) {
                    navigate(PanelPage::ListEditor);
                    workspace.draft = book.keys;
                }
                workspace.adding = std::is_same_v<T, Action::AddSymbol>;
                workspace.input.clear();
            } else if constexpr (std::is_same_v<T, Action::SaveList>) {
                save_local_list();
            } else if constexpr (std::is_same_v<T, Action::SetAdding>) {
                workspace.adding = v.on;
                workspace.input.clear();
            } else if constexpr (std::is_same_v<T, Action::ClearInput>) {
                workspace.empty_entry();
            } else if constexpr (std::is_same_v<T, Action::Back>) {
                switch (page) {
                case PanelPage::Chat:
                    navigate(PanelPage::Alerts);
                    break;
                case PanelPage::AlertForm:
                    navigate(workspace.alert_origin == interactions::unset
                                 ? PanelPage::Alerts
                                 : static_cast<PanelPage>(workspace.alert_origin));
                    break;
                case PanelPage::AlertPicker:
                    close_picker();
                    break;
                case PanelPage::Simulation:
                    if (auto quantity = std::exchange(purchase.quantity, std::nullopt)) {
                        workspace.input = quantity->text();
                        workspace.select_all = true;
                    } else {
                        navigate(PanelPage::Watchlist);
                    }
                    break;
                case PanelPage::Purchase:
                    if (purchase.stage.is<purchase::Stage::Estimating>() || purchase.stage.is<purchase::Stage::Review>() ||
                        purchase.stage.is<purchase::Stage::Failed>()) {
                        auto kept = purchase.quantity;
                        purchase.discard();
                        purchase.quantity = kept;
                        page = PanelPage::Simulation;
                    } else {
                        navigate(PanelPage::Watchlist);
                    }
                    break;
                case PanelPage::SimulationReview:
                    page = PanelPage::Simulation;
                    workspace.estimate.reset();
                    break;
                default:
                    navigate(PanelPage::Watchlist);
                }
            } else if constexpr (std::is_same_v<T, Action::NewAlert>) {
                auto origin = page == PanelPage::Watchlist ? PanelPage::Watchlist : PanelPage::Alerts;
                navigate(PanelPage::AlertForm);
                workspace.alert_origin = static_cast<std::uint8_t>(origin);
                workspace.alert_metric = book::Metric::Price;
                workspace.alert_usd = book.usd;
                workspace.alert_above = true;
                workspace.direction_set = false;
                workspace.empty_entry();
            } else if constexpr (std::is_same_v<T, Action::PickAlertInstrument>) {
                workspace.metric_menu = false;
                workspace.stash = std::exchange(workspace.input, {});
                page = PanelPage::AlertPicker;
            } else if constexpr (std::is_same_v<T, Action::SetAlertCurrency>) {
                const auto& key = workspace.form_key ? *workspace.form_key : book.selected;
                if (workspace.alert_metric == book::Metric::Price && alerts::native_currency(key) == "ARS" &&
                    v.usd != workspace.alert_usd) {
                    workspace.alert_usd = v.usd;
                    workspace.alert_above = true;
                    workspace.direction_set = false;
                    workspace.empty_entry();
                }
            } else if constexpr (std::is_same_v<T, Action::ToggleMetricMenu>) {
                workspace.metric_menu = !workspace.metric_menu;
                workspace.metric_highlight = interactions::unset;
                workspace.metric_menu_by_pointer = false;
            } else if constexpr (std::is_same_v<T, Action::SetAlertMetric>) {
                workspace.metric_menu = false;
                if (v.metric != workspace.alert_metric) {
                    workspace.alert_metric = v.metric;
                    workspace.alert_above = true;
                    workspace.direction_set = false;
                    workspace.empty_entry();
                }
            } else if constexpr (std::is_same_v<T, Action::ChooseAlertInstrument>) {
                choose_alert_instrument(v.index);
            } else if constexpr (std::is_same_v<T, Action::StepAlertTarget>) {
                if (workspace.alert_metric == book::Metric::Price) {
                    const auto value = alert_value();
                    const auto stepped = value ? alerts::offset_price(*value, v.percent) : std::nullopt;
                    if (stepped) {
                        workspace.input = book::local(*stepped);
                        workspace.cursor.anchor = workspace.cursor.head = workspace.input.size();
                        workspace.alert_above = v.percent > 0;
                        workspace.direction_set = false;
                        workspace.select_all = true;
                    } else {
                        workspace.message = "Ingresá el precio objetivo a mano.";
                    }
                }
            } else if constexpr (std::is_same_v<T, Action::SetAlertDirection>) {
                workspace.alert_above = v.above;
                workspace.direction_set = true;
            } else if constexpr (std::is_same_v<T, Action::SaveAlert>) {
                save_alert();
            } else if constexpr (std::is_same_v<T, Action::RemoveAlert>) {
                if (v.index < book.alerts.size()) {
                    book.alerts.erase(book.alerts.begin() + static_cast<std::ptrdiff_t>(v.index));
                    watcher.send(watcher::Command{watcher::Command::Symbols{book.symbols(std::nullopt)}});
                    workspace.alert_bubble.reset();
                    persist();
                }
            } else if constexpr (std::is_same_v<T, Action::ToggleDividends>) {
                book.dividends = !book.dividends;
                persist();
            } else if constexpr (std::is_same_v<T, Action::SelectRow>) {
                if (v.index < book.keys.size()) {
                    book.selected = book.keys[v.index];
                    persist();
                }
            } else if constexpr (std::is_same_v<T, Action::Simulate>) {
                if (!v.buy && !tray_state.practice) {
                    workspace.message = "Desactivá el envío de órdenes para calcular una venta.";
                } else if (page == PanelPage::Simulation) {
                    workspace.side = v.buy;
                } else {
                    navigate(PanelPage::Simulation);
                    workspace.input = "1";
                    workspace.select_all = true;
                    workspace.side = v.buy;
                }
            } else if constexpr (std::is_same_v<T, Action::StepQuantity>) {
                if (page != PanelPage::Simulation || !tray_state.practice) return;
                if (auto stepped = interactions::SimulationQuantity::adjust(workspace.input, v.step)) {
                    workspace.input = interactions::SimulationQuantity::entry(*stepped);
                    workspace.select_all = true;
                }
            } else if constexpr (std::is_same_v<T, Action::ReviewOrder>) {
                if (page != PanelPage::Simulation) return;
                if (tray_state.practice) {
                    auto made = estimate();
                    if (made && !tray_state.paused) {
                        workspace.estimate = std::move(made);
                        page = PanelPage::SimulationReview;
                    } else {
                        workspace.message = "Revisá la cantidad y el precio disponible.";
                    }
                    return;
                }
                review_real_order();
            } else if constexpr (std::is_same_v<T, Action::ConfirmSimulation>) {
                if (page != PanelPage::SimulationReview || !tray_state.practice) return;
                auto now = estimate();
                if (!tray_state.paused && workspace.estimate && now && *now == *workspace.estimate) {
                    page = PanelPage::SimulationConfirmed;
                    react(mascot::mood::heart);
                } else {
                    page = PanelPage::Simulation;
                    workspace.message = "Cambió la cotización. Revisá el importe.";
                }
            }
        },
        a.v);
}

void Pet::review_real_order() {
    const auto* quote = selected();
    if (!purchase_ready() || !workspace.side) {
        workspace.message = "Revisá la cuenta y el instrumento.";
        return;
    }
    if (!purchase.quantity) {
        auto quantity = book::number(workspace.input);
        if (!quantity || quantity->negative() || quantity->is_zero() || quantity->normalized().scale() != 0) {
            workspace.message = "Ingresá una cantidad entera positiva.";
            return;
        }
        purchase.quantity = quantity->normalized();
        auto proposed = quote->buy ? quote->buy : quote->price;
        workspace.input = proposed ? book::local(*proposed) : std::string();
        workspace.select_all = true;
        return;
    }
    auto order = purchase_order();
    if (!order) {
        workspace.message = "Ingresá un precio límite positivo.";
        return;
    }
    page = PanelPage::Purchase;
    purchase.estimate(std::move(*order));
}

std::optional<purchase::Order> Pet::purchase_order() const {
    const auto* quote = selected();
    if (!quote || !purchase.quantity) return std::nullopt;
    auto limit = book::number(workspace.input);
    if (!limit) return std::nullopt;
    purchase::Order order{quote->symbol, quote->market, quote->currency, *purchase.quantity, limit->normalized()};
    if (!order.valid()) return std::nullopt;
    return order;
}

void Pet::choose_alert_instrument(std::size_t index) {
    // The candidates follow the search text, which the stash is about to replace.
    const auto candidates = alert_candidates();
    if (index >= candidates.size()) return;
    const std::string chosen = candidates[index];
    const bool spoken = std::exchange(workspace.picker, false);
    workspace.input = std::exchange(workspace.stash, {});
    workspace.cursor.anchor = workspace.cursor.head = workspace.input.size();
    page = PanelPage::AlertForm;
    const bool quoted = std::any_of(quotes.begin(), quotes.end(), [&](const auto& q) { return q.key() == chosen; });
    if (!quoted) watcher.send(watcher::Command{watcher::Command::Symbols{book.symbols(chosen)}});
    if (spoken) {
        workspace.form_key = chosen;
        workspace.message.clear();
        workspace.select_all = !workspace.input.empty();
        const auto target = book::number(workspace.input);
        const auto value = alert_value();
        if (!workspace.direction_set && target && value) workspace.alert_above = !(*target < *value);
        return;
    }
    if (chosen == (workspace.form_key ? *workspace.form_key : book.selected)) return;
    workspace.form_key = chosen;
    if (workspace.alert_metric == book::Metric::Return && !alert_value()) workspace.alert_metric = book::Metric::Price;
    workspace.alert_above = true;
    workspace.direction_set = false;
    workspace.input.clear();
    workspace.cursor.anchor = workspace.cursor.head = 0;
    workspace.select_all = false;
}

void Pet::close_picker() {
    if (workspace.picker) {
        navigate(PanelPage::Alerts);
        return;
    }
    workspace.input = std::exchange(workspace.stash, {});
    page = PanelPage::AlertForm;
}

const watcher::Quote* Pet::selected() const {
    const auto& key = workspace.form_key ? *workspace.form_key : book.selected;
    for (const auto& quote : quotes)
        if (quote.key() == key) return &quote;
    return nullptr;
}

std::optional<watcher::Quote> Pet::simulation_quote() const {
    const auto* quote = selected();
    if (!quote) return std::nullopt;
    if (!workspace.limit_price) return *quote;
    // A spoken limit prices a practice trade of the form's instrument only.
    if (!tray_state.practice || !workspace.form_key) return std::nullopt;
    auto priced = *quote;
    priced.currency = workspace.limit_price->first;
    priced.buy = workspace.limit_price->second;
    priced.sell = workspace.limit_price->second;
    return priced;
}

std::optional<interactions::GestureQuote> Pet::gesture_quote() const {
    if (!panel_open || page != PanelPage::Simulation || !tray_state.practice || tray_state.paused) return std::nullopt;
    auto quote = simulation_quote();
    if (!quote) return std::nullopt;
    auto price = interactions::side_price(*quote, workspace.side);
    if (!price) return std::nullopt;
    return interactions::GestureQuote{quote->key(), quote->currency, *price, workspace.side};
}

std::optional<interactions::Estimate> Pet::estimate() const {
    auto quote = simulation_quote();
    if (!quote) return std::nullopt;
    auto quantity = interactions::valid_quantity(workspace.input);
    if (!quantity) return std::nullopt;
    auto price = interactions::side_price(*quote, workspace.side);
    if (!price) return std::nullopt;
    auto total = interactions::SimulationQuantity::total(*quantity, *quote, workspace.side);
    if (!total) return std::nullopt;
    return interactions::Estimate{quote->key(), quote->currency, *total, *quantity, *price, workspace.side};
}

std::optional<decimal::Decimal> Pet::gesture_rate() const {
    if (!prices.mep || prices.mep->sell_price.negative() || prices.mep->sell_price.is_zero()) return std::nullopt;
    auto age = clocks.wall() - prices.mep->updated_at;
    if (age < zones::Instant::duration::zero() || age > prices::max_mep_age) return std::nullopt;
    return prices.mep->sell_price;
}

void Pet::start_gestures() {
    workspace.message.clear();
    auto started = gesture_quote();
    if (!started) {
        workspace.message = "Falta una cotización para esta operación.";
        return;
    }
    std::optional<decimal::Decimal> quantity;
    auto typed = workspace.input.find_first_not_of(" \t\n\r\f\v") != std::string::npos;
    if (typed) {
        quantity = interactions::valid_quantity(workspace.input);
        if (!quantity) {
            workspace.message = "Ingresá de 0,000001 a 1.000 con hasta 6 decimales.";
            return;
        }
    } else {
        quantity = interactions::SimulationQuantity::initial(started->price);
        if (!quantity) {
            workspace.message = "Con ese precio, ni 1.000 unidades alcanzan un centavo.";
            return;
        }
    }
    if (workspace.gesture) {
        workspace.gesture.reset();
        pet_discard_gesture();
    }
    auto quote = simulation_quote();
    if (!quote) return;
    if (!interactions::SimulationQuantity::total(*quantity, *quote, started->buy)) {
        workspace.message = "El total tiene que ser de al menos " + started->currency + " 0,01.";
        return;
    }
    // Within the range, 1000 units are 10^9 millionths: the mantissa fits 32 bits.
    auto millionths = static_cast<std::uint32_t>(quantity->rescale(6)->mantissa());
    auto opened = voice.gesture(*quote, started->price, millionths, started->buy, tray_state.reduce_motion,
                                gesture_rate());
    if (!opened) {
        workspace.message = opened.error();
        return;
    }
    workspace.gesture = std::move(started);
}

void Pet::save_local_list() {
    if (workspace.draft.empty()) {
        workspace.message = "Elegí al menos un símbolo.";
        return;
    }
    auto changed = book;
    changed.keys = workspace.draft;
    changed.market_defaults_added = true;
    if (std::ranges::find(changed.keys, changed.selected) == changed.keys.end()) changed.selected = changed.keys.front();
    if (!changed.save()) {
        workspace.message = "No pude guardar la lista. Conservé tus cambios para que reintentes.";
        return;
    }
    book = std::move(changed);
    watcher.send(watcher::Command{watcher::Command::Symbols{book.symbols(std::nullopt)}});
    navigate(PanelPage::Watchlist);
}

void Pet::root_key(const ui::KeyEvent& event, ui::Window& w) {
    if (workspace.gesture) {
        w.stop_propagation();
        if (event.key == "escape") {
            workspace.gesture.reset();
            pet_discard_gesture();
            w.notify();
        }
        return;
    }
    if (panel_open && workspace.metric_menu && browse_alert_metric(event.key, w)) {
        w.stop_propagation();
        return;
    }
    const auto& m = event.modifiers;
    if ((m.control || m.command) && text_field::characters(event.key) == 1) {
        if (event.key == "f" && panel_open && (page == PanelPage::Watchlist || page == PanelPage::ListEditor))
            return action(Action::AddSymbol{}, w);
        if (event.key == "k" && panel_open && page != PanelPage::Favorites && page != PanelPage::Purchase)
            return action(Action::OpenChat{}, w);
        if (event.key == "s" && panel_open && page == PanelPage::ListEditor) return action(Action::SaveList{}, w);
        return key(event, w);
    }
    if (event.key == "tab") {
        // The framework would move the focus once more for a Tab nobody stopped.
        w.stop_propagation();
        if (m.shift) w.focus_prev();
        else w.focus_next();
        return;
    }
    if (event.key == "escape" && panel_open) {
        if (workspace.metric_menu) return action(Action::ToggleMetricMenu{}, w);
        if (workspace.period_menu) return action(Action::TogglePeriodMenu{}, w);
        if (page == PanelPage::Watchlist || page == PanelPage::Activity || page == PanelPage::Alerts)
            return action(Action::TogglePanel{}, w);
        return action(Action::Back{}, w);
    }
    key(event, w);
}

void Pet::key(const ui::KeyEvent& event, ui::Window& w) {
    if (!panel_open || workspace.metric_menu) return;
    auto kind = interactions::field_kind(page, favorites.stage == FavoriteStage::NameList,
                                         favorites.stage == FavoriteStage::AddTicker);
    if (!kind) return;
    bool focused = focus.is_focused(w);
    text_field::Key k{
        .name = event.key,
        .character = event.character,
        .control = event.modifiers.control,
        .option = event.modifiers.alt,
        .shift = event.modifiers.shift,
        .command = event.modifiers.command,
        .character_input = false,
        .native_id = pet_key_down_id(),
    };
    auto outcome = text_field::edit(
        workspace.entry(), k, *kind, focused, clocks.steady(), [&w] { return w.read_clipboard(); },
        [](std::string_view text) { return book::number(text).has_value(); });
    if (!outcome.consumed) return;
    w.stop_propagation();
    if (outcome.copied) w.write_clipboard(*outcome.copied);
    if (outcome.notice) {
        workspace.message = *outcome.notice;
        w.notify();
        return;
    }
    if (outcome.enter) return enter(w);
    if (!outcome.committed) return;
    if (outcome.changed) workspace.message.clear();
    // Until a direction is chosen, it follows the typed target: at or above the value rises.
    if (outcome.changed && page == PanelPage::AlertForm && !workspace.direction_set) {
        const auto target = book::number(workspace.input);
        const auto value = alert_value();
        if (target && value) workspace.alert_above = *target >= *value;
    }
    if (!focused) take_focus(w);
    w.notify();
}

void Pet::enter(ui::Window& w) {
    switch (page) {
    case PanelPage::Chat:
        return action(Action::SubmitChat{}, w);
    case PanelPage::Favorites:
        return action(Action::Favorite{FavoriteAction::Continue}, w);
    case PanelPage::AlertPicker:
        if (alert_candidates().size() == 1) return action(Action::ChooseAlertInstrument{0}, w);
        workspace.message = "Elegí un instrumento de la lista.";
        break;
    case PanelPage::AlertForm:
        return action(Action::SaveAlert{}, w);
    case PanelPage::Simulation:
        return action(Action::ReviewOrder{}, w);
    case PanelPage::ListEditor:
        if (!workspace.input.empty()) {
            auto found = instrument_candidates(catalog::Book::Excluded);
            if (!found.empty()) {
                workspace.draft.push_back(found.front());
                workspace.input.clear();
            }
        }
        break;
    default:
        break;
    }
    w.notify();
}
