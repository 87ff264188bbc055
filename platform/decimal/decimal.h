// Exact decimal numbers for money: a sign, a mantissa below 2^96 and a scale of 0 to 28
// decimal places (value = mantissa / 10^scale). Values are immutable and thread-safe.
//
// Arithmetic is exact whenever the exact result fits. When it needs more than 96 bits or
// more than 28 places, the scale is reduced to the largest one that fits, rounding once
// with midpoints to even; only a result whose integer part cannot fit is an error. Zero
// never carries a minus sign.
#pragma once
#include <compare>
#include <concepts>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace decimal {

// The mantissa's type; __extension__ keeps -Wpedantic quiet about the GCC built-in.
__extension__ typedef unsigned __int128 uint128;

enum class Midpoint { AwayFromZero, ToEven };

class Decimal {
public:
    static constexpr std::uint32_t max_scale = 28;

    Decimal(); // zero, scale 0
    explicit Decimal(std::int64_t);
    template <std::floating_point F> Decimal(F) = delete; // money never goes through double

    // Plain ("-1500.50", "+7", ".5", "5.") or scientific ("1.5e-3", "2E+5") text, nothing
    // around it. The written scale is kept ("1.50" has two places); a value that cannot be
    // held exactly is an error, except that trailing fractional zeros beyond what fits are
    // dropped.
    static std::expected<Decimal, std::string> parse(std::string_view);
    // Errors when the mantissa is 2^96 or more or the scale above 28.
    static std::expected<Decimal, std::string> from_parts(bool negative, uint128 mantissa, std::uint32_t scale);

    bool negative() const { return m_negative; }
    bool is_zero() const { return m_mantissa == 0; }
    std::uint32_t scale() const { return m_scale; }
    uint128 mantissa() const { return m_mantissa; }

    // Result scales: the larger operand scale for add and subtract, the sum of the scales
    // for multiply; divide keeps the dividend's scale minus the divisor's (at least 0) or
    // as many places as the exact quotient needs, up to 28.
    std::expected<Decimal, std::string> add(const Decimal&) const;
    std::expected<Decimal, std::string> subtract(const Decimal&) const;
    std::expected<Decimal, std::string> multiply(const Decimal&) const;
    std::expected<Decimal, std::string> divide(const Decimal&) const; // by zero: error

    Decimal negated() const;
    Decimal abs() const;

    // Exactly `scale` places: more places pad with zeros (an error if the mantissa no
    // longer fits), fewer round by the midpoint rule.
    std::expected<Decimal, std::string> rescale(std::uint32_t scale, Midpoint = Midpoint::AwayFromZero) const;
    Decimal normalized() const; // trailing fractional zeros dropped
    // At most `places` places: a value with fewer keeps its own scale.
    Decimal round(std::uint32_t places, Midpoint = Midpoint::AwayFromZero) const;
    Decimal floor() const;   // scale 0
    Decimal ceiling() const; // scale 0

    std::string text() const; // plain digits, scale kept, "-" for negatives: "-0.125"

    friend std::strong_ordering operator<=>(const Decimal&, const Decimal&); // by value
    friend bool operator==(const Decimal&, const Decimal&);                  // 700 == 700.00

private:
    Decimal(bool negative, uint128 mantissa, std::uint32_t scale);

    uint128 m_mantissa = 0;
    std::uint32_t m_scale = 0;
    bool m_negative = false;
};

// U+2212, the minus sign of every amount shown to the user.
inline constexpr std::string_view minus_sign = "\u2212";

// How `argentine` writes a value.
struct Notation {
    std::uint32_t min_places = 0;                  // a shorter fraction is padded with zeros
    std::uint32_t max_places = Decimal::max_scale; // a longer one rounds, midpoints away from zero
    bool thousands = true;                         // a dot between groups of three integer digits
    std::string_view minus = minus_sign;
};
// The digits that amount readers take back: a decimal comma, no thousands dots, an ASCII
// hyphen-minus ("-1234,567").
inline constexpr Notation plain{.thousands = false, .minus = "-"};

// The value in Argentine notation: the minus, the integer digits with a dot between
// thousands, then a decimal comma and the fraction, its own places held between the
// notation's bounds. 1500.5 with two places is "1.500,50"; 1000 with none is "1.000"; a
// value that rounds to zero has no sign.
std::string argentine(const Decimal&, Notation = {});

} // namespace decimal
