/*
 * Turns the server's records into display-ready quotes and reports them, with the account
 * activity, as events. Each record goes through Reference::into_quote, which validates it and
 * writes its texts; Watchlist::publish does this for crypto, while BrokerWatchlist::event also
 * merges two lists of broker records. Both then call Quote::record_price on the caller's
 * PriceTable, the state that lets one round's prices be compared with the last. ActivityHistory
 * keeps its own memory between snapshots to tell news from what was already seen.
 */
#include "src/watcher.h"

#include <algorithm>
#include <unordered_set>
#include <fmt/format.h>

namespace watcher {
namespace {

decimal::Decimal hundredths(const decimal::Decimal& value) { return value.round(2, decimal::Midpoint::AwayFromZero); }

// Zero and negative prices become absent, so later checks only have to ask whether a price exists.
std::optional<decimal::Decimal> positive(const std::optional<decimal::Decimal>& value) {
    if (value && *value > decimal::Decimal()) return value;
    return std::nullopt;
}

std::string side_text(const std::optional<decimal::Decimal>& value) {
    return value ? pesos(*value) : std::string(placeholder);
}

// Older in the merge sense: strictly earlier, or without a time against one with a time.
bool older(const Quote& incoming, const Quote& listed) {
    // Equal times don't count as older, so in a merge the incoming quote wins a tie.
    if (incoming.updated && listed.updated) return *incoming.updated < *listed.updated;
    return !incoming.updated && listed.updated;
}

} // namespace

std::string pesos(const decimal::Decimal& amount) {
    return decimal::argentine(amount, {.min_places = 2, .max_places = 2});
}

std::pair<std::string, std::strong_ordering> percentage(const decimal::Decimal& percent) {
    // The sign comes from the rounded value: -0.004 rounds to zero and gives "0,00%" with an equal
    // trend, not a signed zero.
    decimal::Decimal rounded = hundredths(percent);
    std::strong_ordering trend = rounded <=> decimal::Decimal();
    std::string text = trend > 0 ? "+" : trend < 0 ? std::string(decimal::minus_sign) : "";
    // The absolute value keeps pesos from adding a second minus sign.
    text.append(pesos(rounded.abs())).push_back('%');
    return {std::move(text), trend};
}

std::string local_time(zones::Instant instant, std::string_view pattern) {
    return local_time_for_testing(instant, pattern, zones::buenos_aires_name);
}

std::string local_time_for_testing(zones::Instant instant, std::string_view pattern, std::string_view zone_name) {
    using namespace std::chrono_literals;
    auto zone = zones::Zone::locate(zone_name).value_or(zones::Zone::fixed(-3h));
    return zone.format(instant, pattern);
}

std::string Quote::key() const {
    if (crypto()) return symbol;
    std::string key;
    // The 3 is for the colons between the four fields.
    key.reserve(market.size() + symbol.size() + currency.size() + asset_type.size() + 3);
    key.append(market).append(":").append(symbol).append(":").append(currency).append(":").append(asset_type);
    return key;
}

bool Quote::has_key(std::string_view key) const {
    if (crypto()) return key == symbol;
    // Each field must be followed by its colon; the last runs to the end of the key.
    auto take = [&key](std::string_view field, bool last) {
        if (!key.starts_with(field)) return false;
        key.remove_prefix(field.size());
        if (last) return key.empty();
        if (!key.starts_with(':')) return false;
        key.remove_prefix(1);
        return true;
    };
    // Order matters: each take cuts its field off the front of the local view, in the order key()
    // appends them. "NYSE:SPY:USD:ETF" shrinks to "SPY:USD:ETF", then "USD:ETF", then "ETF", which
    // must end the key.
    return take(market, false) && take(symbol, false) && take(currency, false) && take(asset_type, true);
}

void Quote::record_price(PriceTable& table) {
    const auto& recorded = buy ? buy : price;
    if (!recorded) return;
    // try_emplace leaves an existing entry alone, so the old price is still there to compare. 100
    // followed by 105 gives greater; a key seen for the first time keeps the default equal.
    auto [slot, inserted] = table.try_emplace(key(), *recorded);
    if (inserted) return;
    direction = *recorded <=> slot->second;
    slot->second = *recorded;
}

std::optional<Quote> Reference::into_quote() && {
    Quote quote;
    quote.price = positive(last_price);
    quote.buy = positive(buy_price);
    quote.sell = positive(sell_price);
    // Checked only when both sides survived the filter above; equal sides pass, a buy of 100
    // against a sell of 101 doesn't.
    if (quote.buy && quote.sell && *quote.buy < *quote.sell) return std::nullopt;

    if (auto* crypto = std::get_if<Instrument::Crypto>(&instrument.v)) {
        if (currency != "ARS" || !quote.buy || !quote.sell || crypto->legs.empty()) return std::nullopt;
        // A crypto quote is as old as its oldest leg: legs at 14:05 and 14:02 give 14:02. The
        // minimum of an empty range is undefined, so the empty check must come first.
        quote.updated = std::ranges::min(crypto->legs, {}, &Leg::updated_at).updated_at;
        quote.market = "Cripto";
        quote.asset_type = "Cripto";
        // Copied, because symbol is moved into the quote only further down.
        quote.name = symbol;
    } else {
        auto& broker = std::get<Instrument::Broker>(instrument.v);
        quote.market = std::move(broker.market);
        quote.name = std::move(broker.name);
        quote.asset_type = std::move(broker.asset_type);
        quote.updated = broker.updated_at;
    }

    // Unlike a price, a volume of zero is kept.
    if (volume && !volume->negative()) quote.volume = volume;
    if (quote.price) quote.price_text = pesos(*quote.price);
    if (change_percent) quote.change_text = percentage(*change_percent);
    quote.buy_text = side_text(quote.buy);
    quote.sell_text = side_text(quote.sell);
    quote.time_text = quote.updated ? local_time(*quote.updated, "%H:%M") : std::string(placeholder);

    quote.change = change_percent;
    quote.change_7d = historical.change_7d;
    quote.change_30d = historical.change_30d;
    quote.change_1y = historical.change_1y;
    quote.return_percent = return_percent;
    quote.symbol = std::move(symbol);
    quote.currency = std::move(currency);
    return quote;
}

void Watchlist::publish(const Sink& send, PriceTable& prices) && {
    // The set holds views into the strings of symbols, so symbols may be moved away only after the
    // last lookup.
    const std::unordered_set<std::string_view> listed(symbols.begin(), symbols.end());
    std::vector<Quote> made;
    for (const auto& element : quotes) {
        if (!element.is_object()) continue;
        auto reference = json::read<Reference>(element);
        if (!reference || !std::holds_alternative<Instrument::Crypto>(reference->instrument.v)) continue;
        if (!listed.contains(reference->symbol)) continue;
        auto quote = std::move(*reference).into_quote();
        if (!quote) continue;
        quote->record_price(prices);
        made.push_back(std::move(*quote));
    }
    send(Event{Event::Symbols{std::move(symbols)}});
    if (made.empty()) send(Event{Event::Status{std::string(no_recent_quotes)}});
    else send(Event{Event::Quotes{std::move(made)}});
}

Event::Broker BrokerWatchlist::event(PriceTable& prices) && {
    auto broker_quote = [](Reference& reference) -> std::optional<Quote> {
        if (std::holds_alternative<Instrument::Crypto>(reference.instrument.v)) return std::nullopt;
        return std::move(reference).into_quote();
    };

    std::vector<Quote> list;
    list.reserve(quotes.size() + market_quotes.size());
    for (auto& reference : quotes)
        if (auto quote = broker_quote(reference)) list.push_back(std::move(*quote));

    for (auto& reference : market_quotes) {
        auto incoming = broker_quote(reference);
        if (!incoming) continue;
        const auto key = incoming->key();
        // The search also covers market quotes appended earlier in this loop, so repeated keys
        // among them merge too.
        auto listed = std::ranges::find_if(list, [&](const Quote& quote) { return quote.key() == key; });
        if (listed == list.end()) {
            list.push_back(std::move(*incoming));
            continue;
        }
        if (!incoming->price) continue;
        // A listed quote without a price is replaced whatever its time.
        if (listed->price && older(*incoming, *listed)) continue;
        // The listed return wins even when absent, as the whole listed quote is overwritten below.
        incoming->return_percent = listed->return_percent;
        // Sides are carried over only as a pair. Filling in one missing side could join a buy and
        // a sell from different records and break buy >= sell.
        if (!incoming->buy && !incoming->sell) {
            incoming->buy = listed->buy;
            incoming->sell = listed->sell;
            incoming->buy_text = listed->buy_text;
            incoming->sell_text = listed->sell_text;
        }
        // A percent change belongs to its price, so it's carried over only when both prices are
        // equal.
        if (!incoming->change && listed->price && *listed->price == *incoming->price) {
            incoming->change = listed->change;
            incoming->change_text = listed->change_text;
        }
        *listed = std::move(*incoming);
    }

    // Recorded after the merge; otherwise a listed price about to be replaced would become the
    // baseline for its replacement's direction.
    for (auto& quote : list) quote.record_price(prices);
    return Event::Broker{std::move(catalog), std::move(list), portfolio_return_percent, !unavailable.empty()};
}

void ActivityHistory::update(Snapshot snapshot, const Sink& send, std::chrono::steady_clock::time_point now) {
    std::vector<RecentActivity> rows;
    rows.reserve(snapshot.events.size());
    for (const auto& activity : snapshot.events)
        rows.push_back({activity.title, activity.detail, local_time(activity.occurred_at, "%d/%m")});
    send(Event{Event::Recent{std::move(rows)}});

    // Age counts from the last snapshot that held the item, since the loop below renews the time.
    // Pruning comes first, so an item returning after 8 days or more is announced as new.
    std::erase_if(seen, [&](const auto& entry) {
        return std::chrono::floor<std::chrono::seconds>(now - entry.second.at) >= forget_after;
    });
    for (auto activity = snapshot.events.rbegin(); activity != snapshot.events.rend(); ++activity) {
        auto known = seen.find(activity->id);
        // Only a new id or another status is announced; a changed title or detail alone isn't.
        if (primed && (known == seen.end() || known->second.status != activity->status))
            send(Event{Event::Activity{activity->title, activity->detail}});
        seen.insert_or_assign(activity->id, Seen{activity->status, now});
    }
    // Set even after an empty first snapshot, so everything in the next one counts as new.
    primed = true;
}

} // namespace watcher
