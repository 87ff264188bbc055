// Decimals and instants that tests write as text. A text that does not parse is a fault of the
// test itself, and throws.
#pragma once
#include <string_view>
#include "platform/decimal/decimal.h"
#include "platform/zones/zones.h"

inline decimal::Decimal dec(std::string_view text) { return decimal::Decimal::parse(text).value(); }

inline zones::Instant at(std::string_view rfc3339) { return zones::parse_rfc3339(rfc3339).value(); }
