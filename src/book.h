// The user's watchlist book and the amount and key helpers that nearly every subsystem
// shares. The helpers are pure functions, safe from any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/decimal/decimal.h"

namespace book {

// An amount typed or spoken in Argentine notation, or nothing when the text is not one:
// "1.500,50" is 1500.50 (the written scale is kept), "-5%" is -5 (a percentage reads as
// its plain number). A leading "-", "+" or U+2212 is the sign; at most 8 decimals.
std::optional<decimal::Decimal> number(std::string_view text);
// The amount in Argentine notation that `number` reads back: up to two decimals as
// watcher::pesos writes it (1.500,50, −5,00); more as plain digits with a decimal comma
// and a hyphen-minus (-0,125).
std::string local(const decimal::Decimal&);
// The ticker of an instrument key: "SPY" of "NYSE:SPY:USD:ETF", "BTC" of "BTC". The
// result is a slice of the key.
std::string_view ticker(std::string_view key);
// Moves `moved` to the place `target` has, both by their first occurrence; nothing happens
// when either is missing or they are the same entry. Dragged downwards the key lands just
// after the target, upwards just before it.
void reorder(std::vector<std::string>& keys, std::string_view moved, std::string_view target);

} // namespace book
