// Helpers of the alert form and of spoken alerts: the currency of an instrument key, the
// target shortcuts and the instruments a spoken alert may mean. Pure; any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/decimal/decimal.h"

namespace alerts {

// The key's third ":"-separated part ("USD" of "NYSE:SPY:USD:ETF"; "" of "BCBA:GGAL::");
// "ARS" for a key with fewer than two ":", since crypto assets are quoted in pesos.
std::string native_currency(std::string_view key);

// The price moved by `step` percent, rounded to 8 decimals below 1 and to 2 otherwise with
// ties to even; nothing when that overflows, is not above zero or rounds back to the price.
std::optional<decimal::Decimal> offset_price(const decimal::Decimal& price, int step);

// The candidates whose ticker is `ticker` (ASCII case ignored): only the crypto ones when
// there is any, else those in `currency` when one is given ("USD" falls back to "ARS" when
// no candidate is in dollars).
std::vector<std::string> alert_instruments(std::vector<std::string> candidates, std::string_view ticker,
                                           std::optional<std::string_view> currency);

} // namespace alerts
