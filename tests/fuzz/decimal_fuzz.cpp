// Decimal::parse and the arithmetic on what it reads. The input is two texts separated by the
// first newline; each that parses must survive the laws the arithmetic promises.
#include "platform/decimal/decimal.h"

#include <algorithm>
#include "tests/fuzz/fuzz_check.h"

namespace {

using decimal::Decimal;

void check_one(const Decimal& a) {
    auto again = Decimal::parse(a.text());
    // Scale is compared apart from value, because 1.50 coming back as 1.5 could still count as
    // equal.
    FUZZ_CHECK(again && *again == a && again->scale() == a.scale());
    FUZZ_CHECK(a.negated().negated() == a);
    FUZZ_CHECK(a.normalized() == a);
    FUZZ_CHECK(!a.is_zero() || !a.negative());
    for (std::uint32_t places : {0u, 2u, 8u}) {
        auto rounded = a.round(places);
        // Rounding may drop places but adds none: with 2 places asked for, scale 5 becomes 2 and
        // scale 1 stays 1. The rule for midpoints must not alter that.
        FUZZ_CHECK(rounded.scale() == std::min(places, a.scale()));
        FUZZ_CHECK(a.round(places, decimal::Midpoint::ToEven).scale() == rounded.scale());
    }
    FUZZ_CHECK(a.floor() <= a && a <= a.ceiling());
}

void check_two(const Decimal& a, const Decimal& b) {
    auto sum = a.add(b), other_sum = b.add(a);
    FUZZ_CHECK(sum.has_value() == other_sum.has_value());
    if (sum) FUZZ_CHECK(*sum == *other_sum);
    auto product = a.multiply(b), other_product = b.multiply(a);
    FUZZ_CHECK(product.has_value() == other_product.has_value());
    if (product) FUZZ_CHECK(*product == *other_product);
    auto difference = a.subtract(b);
    // value() throws when there is no result, so a difference that fits one way round must also
    // fit the other way round.
    if (difference) FUZZ_CHECK(difference->negated() == b.subtract(a).value());
    auto quotient = a.divide(b);
    FUZZ_CHECK(!b.is_zero() || !quotient);
    // Comparing 0 with an ordering reverses it: if b is less than a, the right side reads greater.
    FUZZ_CHECK((a <=> b) == (0 <=> (b <=> a)));
    FUZZ_CHECK(a.subtract(a).value().is_zero());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzz_text(data, size);
    auto newline = text.find('\n');
    // Without a newline, npos makes this the whole input. The return below then matters: npos + 1
    // wraps to 0 and would read the same text twice.
    auto first = Decimal::parse(text.substr(0, newline));
    if (first) check_one(*first);
    if (newline == std::string_view::npos) return 0;
    auto second = Decimal::parse(text.substr(newline + 1));
    if (second) check_one(*second);
    if (first && second) check_two(*first, *second);
    return 0;
}
