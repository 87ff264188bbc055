// Alert creation from the form's state in Pet's workspace. Main thread.
#include "src/main.h"

#include <algorithm>
#include <fmt/format.h>
#include "src/alerts.h"
#include "src/book.h"
#include "src/prices.h"
#include "src/strings.h"
#include "src/watcher.h"

namespace {

// The pointer goes into the vector itself, so it holds until quotes next changes; null means the
// watcher has no quote for that key.
const watcher::Quote* find_quote(const std::vector<watcher::Quote>& quotes, std::string_view key) {
    auto found = std::ranges::find_if(quotes, [&](const watcher::Quote& quote) { return quote.key() == key; });
    return found == quotes.end() ? nullptr : &*found;
}

} // namespace

// Goes through the same Rule::value that Book::reference_readings uses; empty when the rule has
// nothing to be read from yet, such as a plain price rule without a quote.
std::optional<decimal::Decimal> Pet::rule_value(const book::Rule& rule) const {
    return rule.value(find_quote(quotes, rule.key), workspace.portfolio_return, prices, clocks.wall());
}

// The peso market price stands in when a crypto key has no watcher quote; once a quote exists, the
// alert reads that instead.
bool Pet::public_ars_alert() const {
    const std::string& key = form_key();
    return workspace.alert_metric == book::Metric::Price && !workspace.alert_usd && !find_quote(quotes, key) &&
           book::key_parts(key).crypto() && prices.market_quote(key, "ARS", clocks.wall());
}

// The dollar switch counts for a price in pesos alone. An instrument already quoted in USD keeps
// usd false, so its price is read straight from the quote without conversion.
bool Pet::dollar_alert() const {
    return workspace.alert_usd && workspace.alert_metric == book::Metric::Price &&
           alerts::native_currency(form_key()) == "ARS";
}

std::string Pet::alert_currency() const { return dollar_alert() ? "USD" : alerts::native_currency(form_key()); }

std::optional<decimal::Decimal> Pet::alert_value() const {
    const std::string& key = form_key();
    const watcher::Quote* quote = find_quote(quotes, key);
    if (dollar_alert()) return prices.usd_price(key, quote, clocks.wall());
    if (public_ars_alert()) return prices.market_quote(key, "ARS", clocks.wall())->last_price;
    // Rule::value looks at the key, the metric and the currency flags but not at the target or the
    // side, so the probe can leave those unset.
    book::Rule probe;
    probe.key = key;
    probe.metric = workspace.alert_metric;
    return probe.value(quote, workspace.portfolio_return, prices, clocks.wall());
}

// Checks the form, builds the rule, takes its first reading and hands it to saves. The book's list
// is not touched here: finish_alert inserts the rule.
void Pet::save_alert() {
    workspace.message.clear();
    auto target = book::number(workspace.input);
    // A price or a volume needs a target above zero, while a change, a return or the portfolio may
    // aim at zero or below, such as -5 for a fall of 5%.
    bool positive_only =
        workspace.alert_metric == book::Metric::Price || workspace.alert_metric == book::Metric::Volume;
    if (!target || (positive_only && *target <= decimal::Decimal())) {
        workspace.message = "Ingresá un objetivo válido, por ejemplo 1.500,50.";
        return;
    }
    book::Rule rule;
    // A portfolio rule belongs to no instrument, and its empty key makes Rule::message print WEZ
    // in place of a ticker.
    rule.key = workspace.alert_metric == book::Metric::Portfolio ? std::string() : form_key();
    rule.target = *target;
    rule.usd = dollar_alert();
    rule.public_ars = public_ars_alert();
    rule.above = workspace.alert_above;
    rule.metric = workspace.alert_metric;
    if (std::ranges::any_of(book.alerts, [&](const book::Rule& held) { return book_saves::same_rule(held, rule); })) {
        workspace.message = "Ya tenés esa alerta.";
        return;
    }
    if (saves.saving_rule(rule)) return; // the same click again while its save is on its way
    bool reached_now = false;
    // A target already met is marked reached before saving, so later readings stay quiet until the
    // value leaves and returns. With "above 700" and a price of 710, reached_now lets finish_alert
    // notify once, and a next reading of 715 does not fire. While paused no reading is taken.
    if (!tray_state.paused) {
        if (auto value = rule_value(rule)) {
            rule.reached = rule.above ? *value >= rule.target : *value <= rule.target;
            reached_now = rule.reached;
        }
    }
    saves.save_rule(book, std::move(rule), reached_now);
}

void Pet::finish_alert(book_saves::NewRule saved) {
    book.alerts.insert(book.alerts.begin(), saved.rule);
    // Must follow the insertion: symbols() collects the instruments of book.alerts, and the new
    // rule's one would otherwise be missing from the request.
    watcher.send(watcher::Command{watcher::Command::Symbols{book.symbols(std::nullopt)}});
    // The page may have changed while the save was on its way, so the panel moves on only if the
    // form is still showing.
    if (page == PanelPage::AlertForm) navigate(PanelPage::Alerts);
    workspace.alert_bubble.reset();
    react(mascot::mood::heart);
    if (tray_state.paused) {
        workspace.message = "Alerta guardada. Reanudá el seguimiento para recibir avisos.";
    } else if (saved.reached_now) {
        notify_alerts({saved.rule.message()});
    }
}

std::vector<std::string> Pet::alert_candidates() const {
    auto candidates = instrument_candidates(catalog::Book::Included);
    if (!workspace.picker) return candidates;
    const std::string_view wanted = strings::trimmed_ascii_space(workspace.input);
    auto same_ticker = [&](const std::string& key) {
        return strings::equal_ignoring_ascii_case(book::ticker(key), wanted);
    };
    // Text that matches no ticker leaves the whole list; a full match such as "spy" keeps each key
    // with that ticker, whatever its market.
    if (std::ranges::none_of(candidates, same_ticker)) return candidates;
    std::erase_if(candidates, [&](const std::string& key) { return !same_ticker(key); });
    return candidates;
}

bool Pet::browse_alert_metric(std::string_view key, ui::Window& w) {
    const auto options = alert_metric_options();
    // Until an arrow key has moved the highlight, browsing starts from the metric the form already
    // has.
    auto highlighted = workspace.metric_highlight == interactions::unset
                           ? workspace.alert_metric
                           : static_cast<book::Metric>(workspace.metric_highlight);
    auto at = std::ranges::find(options, highlighted);
    std::size_t index = at == options.end() ? 0 : std::size_t(at - options.begin());
    if (key == "up" || key == "down") {
        // The ends stop the highlight instead of wrapping; the index is unsigned, so going below 0
        // would give a huge value.
        if (key == "up" && index > 0) --index;
        if (key == "down" && index + 1 < options.size()) ++index;
        workspace.metric_highlight = static_cast<std::uint8_t>(options[index]);
        w.notify();
        return true;
    }
    if (key == "space" || key == "enter") {
        action(Action::SetAlertMetric{options[index]}, w);
        return true;
    }
    if (key == "tab") {
        interact(Action::ToggleMetricMenu{});
        w.notify();
    }
    // Tab ends here too: it toggles the menu yet reports the key as not consumed, unlike the
    // arrows, space and enter.
    return false;
}
