#include "src/alerts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include <fmt/format.h>

#include "src/book.h"
#include "src/main.h"
#include "src/prices.h"
#include "src/strings.h"
#include "src/watcher.h"

namespace alerts {
namespace {

bool is_crypto(std::string_view key) { return book::key_parts(key).crypto(); }

} // namespace

std::string native_currency(std::string_view key) {
    const auto parts = book::key_parts(key);
    return parts.count < 3 ? "ARS" : std::string(parts.currency);
}

std::optional<decimal::Decimal> offset_price(const decimal::Decimal& price, int step) {
    // The factor first, so that 700 moved by -5 reads 665.00 like the other amounts.
    auto factor = decimal::Decimal(100 + step).divide(decimal::Decimal(100));
    if (!factor) return std::nullopt;
    auto moved = price.multiply(*factor);
    if (!moved) return std::nullopt;
    std::uint32_t places = price < decimal::Decimal(1) ? 8 : 2;
    decimal::Decimal rounded = moved->round(places, decimal::Midpoint::ToEven);
    if (rounded <= decimal::Decimal() || rounded == price) return std::nullopt;
    return rounded;
}

std::vector<std::string> alert_instruments(std::vector<std::string> candidates, std::string_view ticker,
                                           std::optional<std::string_view> currency) {
    std::erase_if(candidates, [&](const std::string& key) { return !strings::equal_ignoring_ascii_case(book::ticker(key), ticker); });
    if (std::ranges::any_of(candidates, is_crypto)) {
        std::erase_if(candidates, [](const std::string& key) { return !is_crypto(key); });
        return candidates;
    }
    if (!currency) return candidates;
    std::string wanted(*currency);
    if (wanted == "USD" &&
        std::ranges::none_of(candidates, [](const std::string& key) { return native_currency(key) == "USD"; }))
        wanted = "ARS";
    std::erase_if(candidates, [&](const std::string& key) { return native_currency(key) != wanted; });
    return candidates;
}

} // namespace alerts

// Alert evaluation and the texts of a rule. Main thread only: the book is changed in place.
namespace book {
namespace {

// The value of a plain rule from its quote or the portfolio figure.
std::optional<decimal::Decimal> metric_value(const Rule& rule, const watcher::Quote* quote,
                                             const std::optional<decimal::Decimal>& portfolio) {
    if (rule.metric == Metric::Portfolio) return portfolio;
    if (!quote) return std::nullopt;
    switch (rule.metric) {
    case Metric::Price: return quote->price;
    case Metric::Change: return quote->change;
    case Metric::Volume: return quote->volume;
    case Metric::Return: return quote->return_percent;
    case Metric::Portfolio: break;
    }
    return std::nullopt;
}

const watcher::Quote* quote_of(std::string_view key, std::span<const watcher::Quote> quotes) {
    auto found = std::ranges::find_if(quotes, [&](const watcher::Quote& quote) { return quote.key() == key; });
    return found == quotes.end() ? nullptr : &*found;
}

// Stores whether the rule holds for the value; true when it has just become reached.
bool settle(Rule& rule, const decimal::Decimal& value, bool& changed) {
    bool reached = rule.above ? value >= rule.target : value <= rule.target;
    bool fired = reached && !rule.reached;
    if (reached != rule.reached) changed = true;
    rule.reached = reached;
    return fired;
}

void save_flags(const Book& book, bool changed) {
    if (!changed) return;
    if (!book.save()) std::fputs("Could not save alert state\n", stderr);
}

std::string currency_unit(const Rule& rule) {
    if (key_parts(rule.key).count >= 3) {
        std::string currency = alerts::native_currency(rule.key);
        return currency == "ARS" && rule.usd ? "USD (MEP)" : currency;
    }
    if (rule.usd) return "USD";
    return rule.public_ars ? "ARS (CoinGecko)" : "ARS";
}

} // namespace

std::optional<decimal::Decimal> Rule::value(const watcher::Quote* quote, const std::optional<decimal::Decimal>& portfolio,
                                            const prices::Prices& prices, zones::Instant now) const {
    if (metric == Metric::Price && usd) return prices.usd_price(key, quote, now);
    if (metric == Metric::Price && public_ars) {
        const auto* market = prices.market_quote(key, "ARS", now);
        if (!market) return std::nullopt;
        return market->last_price;
    }
    return metric_value(*this, quote, portfolio);
}

std::string Rule::description() const {
    std::string_view label, unit;
    std::string currency;
    switch (metric) {
    case Metric::Price:
        label = "Precio";
        currency = currency_unit(*this);
        unit = currency;
        break;
    case Metric::Change: label = "Variación", unit = "%"; break;
    case Metric::Volume: label = "Volumen", unit = "unid."; break;
    case Metric::Return: label = "Rendimiento", unit = "%"; break;
    case Metric::Portfolio: label = "Cartera AR", unit = "%"; break;
    }
    return fmt::format("{} {} {} {}", label, above ? "≥" : "≤", local(target), unit);
}

std::string Rule::message() const {
    return fmt::format("{} · {}", key.empty() ? std::string_view("WEZ") : ticker(key), description());
}

std::vector<std::string> Book::readings(std::span<const watcher::Quote> batch,
                                        const std::optional<decimal::Decimal>& portfolio, bool broker) {
    std::vector<std::string> messages;
    bool changed = false;
    for (auto& rule : alerts) {
        if (rule.usd || rule.public_ars) continue;
        bool broker_rule = rule.metric == Metric::Portfolio || !key_parts(rule.key).crypto();
        if (broker_rule != broker) continue;
        auto value = metric_value(rule, quote_of(rule.key, batch), portfolio);
        if (!value) continue;
        if (settle(rule, *value, changed)) messages.push_back(rule.message());
    }
    save_flags(*this, changed);
    return messages;
}

std::vector<std::string> Book::reference_readings(std::span<const watcher::Quote> quotes,
                                                  const prices::Prices& prices) {
    std::vector<std::string> messages;
    bool changed = false;
    for (auto& rule : alerts) {
        if (!(rule.usd || rule.public_ars) || rule.metric != Metric::Price) continue;
        auto value = rule.value(quote_of(rule.key, quotes), std::nullopt, prices);
        if (!value) continue;
        if (settle(rule, *value, changed)) messages.push_back(rule.message());
    }
    save_flags(*this, changed);
    return messages;
}

} // namespace book

// Alert creation from the form's state in Pet's workspace. Main thread.
namespace {

const watcher::Quote* find_quote(const std::vector<watcher::Quote>& quotes, std::string_view key) {
    auto found = std::ranges::find_if(quotes, [&](const watcher::Quote& quote) { return quote.key() == key; });
    return found == quotes.end() ? nullptr : &*found;
}

bool same_rule(const book::Rule& a, const book::Rule& b) {
    return a.key == b.key && a.metric == b.metric && a.usd == b.usd && a.public_ars == b.public_ars &&
           a.above == b.above && a.target == b.target;
}

} // namespace

std::optional<decimal::Decimal> Pet::rule_value(const book::Rule& rule) const {
    return rule.value(find_quote(quotes, rule.key), workspace.portfolio_return, prices, clocks.wall());
}

bool Pet::public_ars_alert() const {
    const std::string& key = workspace.form_key ? *workspace.form_key : book.selected;
    return workspace.alert_metric == book::Metric::Price && !workspace.alert_usd && !find_quote(quotes, key) &&
           book::key_parts(key).crypto() && prices.market_quote(key, "ARS", clocks.wall());
}

std::optional<decimal::Decimal> Pet::alert_value() const {
    const std::string& key = workspace.form_key ? *workspace.form_key : book.selected;
    const watcher::Quote* quote = find_quote(quotes, key);
    if (workspace.alert_usd && workspace.alert_metric == book::Metric::Price && alerts::native_currency(key) == "ARS")
        return prices.usd_price(key, quote, clocks.wall());
    if (public_ars_alert()) return prices.market_quote(key, "ARS", clocks.wall())->last_price;
    book::Rule probe;
    probe.key = key;
    probe.metric = workspace.alert_metric;
    return probe.value(quote, workspace.portfolio_return, prices, clocks.wall());
}

void Pet::save_alert() {
    workspace.message.clear();
    auto target = book::number(workspace.input);
    bool positive_only = workspace.alert_metric == book::Metric::Price || workspace.alert_metric == book::Metric::Volume;
    if (!target || (positive_only && *target <= decimal::Decimal())) {
        workspace.message = "Ingresá un objetivo válido, por ejemplo 1.500,50.";
        return;
    }
    const std::string& form_key = workspace.form_key ? *workspace.form_key : book.selected;
    book::Rule rule;
    rule.key = workspace.alert_metric == book::Metric::Portfolio ? std::string() : form_key;
    rule.target = *target;
    rule.usd = workspace.alert_usd && workspace.alert_metric == book::Metric::Price &&
               alerts::native_currency(rule.key) == "ARS";
    rule.public_ars = public_ars_alert();
    rule.above = workspace.alert_above;
    rule.metric = workspace.alert_metric;
    if (std::ranges::any_of(book.alerts, [&](const book::Rule& held) { return same_rule(held, rule); })) {
        workspace.message = "Ya tenés esa alerta.";
        return;
    }
    bool reached_now = false;
    if (!tray_state.paused) {
        if (auto value = rule_value(rule)) {
            rule.reached = rule.above ? *value >= rule.target : *value <= rule.target;
            reached_now = rule.reached;
        }
    }
    book.alerts.insert(book.alerts.begin(), rule);
    if (!book.save()) {
        book.alerts.erase(book.alerts.begin());
        workspace.message = "No pude guardar la alerta. Volvé a intentar.";
        return;
    }
    watcher.send(watcher::Command{watcher::Command::Symbols{book.symbols(std::nullopt)}});
    navigate(PanelPage::Alerts);
    workspace.alert_bubble.reset();
    reaction = std::pair{std::uint8_t(5), clocks.steady()};
    if (tray_state.paused) {
        workspace.message = "Alerta guardada. Reanudá el seguimiento para recibir avisos.";
    } else if (reached_now) {
        notify_alerts({rule.message()});
    }
}

std::vector<std::string> Pet::alert_candidates() const {
    auto candidates = instrument_candidates(catalog::Book::Included);
    if (!workspace.picker) return candidates;
    std::string_view wanted = workspace.input;
    while (!wanted.empty() && std::isspace(static_cast<unsigned char>(wanted.front()))) wanted.remove_prefix(1);
    while (!wanted.empty() && std::isspace(static_cast<unsigned char>(wanted.back()))) wanted.remove_suffix(1);
    auto same_ticker = [&](const std::string& key) { return strings::equal_ignoring_ascii_case(book::ticker(key), wanted); };
    if (std::ranges::none_of(candidates, same_ticker)) return candidates;
    std::erase_if(candidates, [&](const std::string& key) { return !same_ticker(key); });
    return candidates;
}

bool Pet::browse_alert_metric(std::string_view key, ui::Window& w) {
    const auto options = alert_metric_options();
    auto highlighted = workspace.metric_highlight == interactions::unset
                           ? workspace.alert_metric
                           : static_cast<book::Metric>(workspace.metric_highlight);
    auto at = std::ranges::find(options, highlighted);
    std::size_t index = at == options.end() ? 0 : std::size_t(at - options.begin());
    if (key == "up" || key == "down") {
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
    return false;
}
