/*
 * Does decimal arithmetic on integers: operands are lined up by powers of ten, the exact result is
 * worked out in a 320-bit Wide, and fit brings it back under 2^96 with a single rounding. Addition
 * and multiplication first try a 128-bit shortcut and fall back to Wide when it doesn't hold. What
 * was cut off travels as a Rest, so that fit can tell an exact half from slightly more. Overflow
 * and malformed input come back as errors in std::expected. Parsing, comparison and text output
 * work on the mantissa without Wide.
 */
#include "platform/decimal/decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <utility>

namespace decimal {
namespace {

using u128 = uint128;

constexpr u128 mantissa_limit = u128{1} << 96;
constexpr u128 mantissa_max = mantissa_limit - 1;

constexpr auto powers_of_ten = [] {
    std::array<u128, 39> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
    return powers;
}();

const std::string overflow_message = "decimal overflow";

// An unsigned integer of up to 320 bits in 32-bit limbs, least significant first: wide
// enough for a 96-bit mantissa times 10^56, the largest intermediate of a division.
struct Wide {
    std::array<std::uint32_t, 10> limbs{};

    static Wide of(u128 value) {
        Wide wide;
        for (std::size_t i = 0; i < 4; ++i, value >>= 32) wide.limbs[i] = std::uint32_t(value);
        return wide;
    }

    bool fits_mantissa() const {
        return std::all_of(limbs.begin() + 3, limbs.end(), [](std::uint32_t l) { return l == 0; });
    }

    u128 low() const { return u128{limbs[0]} | u128{limbs[1]} << 32 | u128{limbs[2]} << 64 | u128{limbs[3]} << 96; }

    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (auto& limb : limbs) {
            std::uint64_t product = std::uint64_t{limb} * factor + carry;
            limb = std::uint32_t(product);
            carry = product >> 32;
        }
        assert(carry == 0 && "intermediate results stay below 2^320");
    }

    // 10^9 is the largest power of ten that a 32-bit factor can hold, so 56 digits take six
    // multiplications by 10^9 and one by 100.
    void multiply_by_power_of_ten(std::uint32_t digits) {
        for (; digits >= 9; digits -= 9) multiply(1'000'000'000);
        if (digits > 0) multiply(std::uint32_t(powers_of_ten[digits]));
    }

    void add(const Wide& other) {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < limbs.size(); ++i) {
            std::uint64_t sum = std::uint64_t{limbs[i]} + other.limbs[i] + carry;
            limbs[i] = std::uint32_t(sum);
            carry = sum >> 32;
        }
        assert(carry == 0 && "intermediate results stay below 2^320");
    }

    void subtract(const Wide& other) { // other is not larger
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < limbs.size(); ++i) {
            // A negative difference borrows 2^32 from the next limb: 0 - 1 gives -1, stored as
            // 2^32 - 1 with a borrow of 1.
            std::int64_t difference = std::int64_t{limbs[i]} - other.limbs[i] - borrow;
            borrow = difference < 0;
            limbs[i] = std::uint32_t(difference + (borrow << 32));
        }
        assert(borrow == 0 && "the larger operand comes first");
    }

    std::size_t used() const { // limbs up to the highest non-zero one
        std::size_t count = limbs.size();
        while (count > 0 && limbs[count - 1] == 0) --count;
        return count;
    }

    std::size_t bits() const {
        std::size_t count = used();
        // The highest limb counts without its leading zeros: 5 lies in one limb with 29 of them,
        // so 32 - 29 = 3 bits.
        return count == 0 ? 0 : 32 * count - std::size_t(std::countl_zero(limbs[count - 1]));
    }

    // Divides in place by a divisor below 2^96 and returns the remainder. The running
    // remainder stays below the divisor, so shifting in one 32-bit limb fits 128 bits, or
    // 64 bits for the common divisors below 2^32, which divide much faster.
    template <typename Unsigned> Unsigned divide_by(Unsigned divisor) {
        Unsigned remainder = 0;
        for (std::size_t i = used(); i-- > 0;) {
            Unsigned current = remainder << 32 | limbs[i];
            limbs[i] = std::uint32_t(current / divisor);
            remainder = current % divisor;
        }
        return remainder;
    }
    u128 divide(u128 divisor) {
        if (divisor >> 32 == 0) return divide_by(std::uint64_t(divisor));
        return divide_by(divisor);
    }
    // A constant divisor lets the compiler divide by multiplying.
    template <std::uint32_t divisor> std::uint32_t divide() {
        std::uint64_t remainder = 0;
        for (std::size_t i = used(); i-- > 0;) {
            std::uint64_t current = remainder << 32 | limbs[i];
            limbs[i] = std::uint32_t(current / divisor);
            remainder = current % divisor;
        }
        return std::uint32_t(remainder);
    }

    friend std::strong_ordering operator<=>(const Wide& a, const Wide& b) {
        return std::lexicographical_compare_three_way(a.limbs.rbegin(), a.limbs.rend(), b.limbs.rbegin(),
                                                      b.limbs.rend());
    }
};

Wide product(u128 a, u128 b) { // both below 2^96
    Wide left = Wide::of(a), right = Wide::of(b), result;
    for (std::size_t i = 0; i < 3; ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            // At most (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1, so the sum fits with nothing to
            // spare.
            std::uint64_t sum = std::uint64_t{left.limbs[i]} * right.limbs[j] + result.limbs[i + j] + carry;
            result.limbs[i + j] = std::uint32_t(sum);
            carry = sum >> 32;
        }
        result.limbs[i + 3] = std::uint32_t(carry);
    }
    return result;
}

// What lies below the last kept digit of an exact value, as rounding needs to know it.
enum class Rest { Zero, BelowHalf, Half, AboveHalf };

// The dropped digit decides, and what lay below it matters when it is 5 or 0: a 5 over nothing is
// exactly half, a 5 over something is more, and a 0 over something is below half, not zero.
Rest after_dropping(std::uint32_t digit, Rest below) {
    if (digit > 5) return Rest::AboveHalf;
    if (digit == 5) return below == Rest::Zero ? Rest::Half : Rest::AboveHalf;
    return digit == 0 && below == Rest::Zero ? Rest::Zero : Rest::BelowHalf;
}

// To even, a midpoint goes up from an odd kept value: 2.5 becomes 2 and 3.5 becomes 4, while away
// from zero gives 3 and 4. The sign plays no part, as kept is a magnitude.
bool rounds_up(Rest rest, u128 kept, Midpoint midpoint) {
    if (rest == Rest::AboveHalf) return true;
    if (rest != Rest::Half) return false;
    return midpoint == Midpoint::AwayFromZero || kept % 2 == 1;
}

// dividers[k] divides by 10^k, for k below 10.
template <std::size_t... k> constexpr auto divider_table(std::index_sequence<k...>) {
    return std::array{&Wide::divide<std::uint32_t(powers_of_ten[k])>...};
}
constexpr auto dividers = divider_table(std::make_index_sequence<10>());

// Drops `count` low digits; all but the last only tell whether anything was below it.
Rest drop_digits(Wide& value, std::uint32_t count, Rest rest) {
    if (count == 0) return rest;
    // The last digit is taken by itself because after_dropping needs its value. With count 3,
    // 12501 first loses 01, leaving 125 and something below, then the 5, which makes AboveHalf;
    // 12500 makes Half.
    bool below = rest != Rest::Zero;
    for (std::uint32_t left = count - 1; left > 0;) {
        std::uint32_t chunk = std::min<std::uint32_t>(left, 9);
        below |= (value.*dividers[chunk])() != 0;
        left -= chunk;
    }
    return after_dropping(value.divide<10>(), below ? Rest::BelowHalf : Rest::Zero);
}

// The exact magnitude is (value + rest) / 10^scale. Drops at least `drop` digits and then
// as few more as needed for the rounded mantissa to fit, rounding once from the exact
// digits; an error only when even the integer part does not fit.
std::expected<Decimal, std::string> fit(bool negative, Wide value, std::uint32_t scale, std::uint32_t drop, Rest rest,
                                        Midpoint midpoint) {
    // A value of b bits needs at least (b - 97) * log10(2) digits dropped; 0.30102 is
    // just below log10(2), so this never drops too many.
    std::size_t bits = value.bits();
    // A product of 192 bits has 95 * 30102 / 100000 = 28 digits dropped at once, in chunks,
    // instead of one by one in the loop below.
    std::uint32_t dropped = std::max<std::uint32_t>(drop, bits > 97 ? std::uint32_t((bits - 97) * 30102 / 100000) : 0);
    if (dropped > scale) return std::unexpected(overflow_message);
    rest = drop_digits(value, dropped, rest);
    for (;; ++dropped) {
        if (value.fits_mantissa()) {
            u128 mantissa = value.low();
            // The copy is rounded while value keeps the unrounded digits. If 2^96 - 1, which ends
            // in 50335, rounds up to 2^96, the loop drops its 5 together with the rest below it,
            // and the result ends in 5034 after one rounding.
            if (rounds_up(rest, mantissa, midpoint)) ++mantissa;
            if (mantissa < mantissa_limit) return Decimal::from_parts(negative, mantissa, scale - dropped);
        }
        if (dropped == scale) return std::unexpected(overflow_message);
        rest = after_dropping(value.divide<10>(), rest);
    }
}

Rest remainder_rest(u128 remainder, u128 divisor) {
    if (remainder == 0) return Rest::Zero;
    u128 twice = remainder * 2; // divisor below 2^96, so no overflow
    if (twice < divisor) return Rest::BelowHalf;
    return twice == divisor ? Rest::Half : Rest::AboveHalf;
}

// Compares m * 10^digits with other, where other is a mantissa.
std::strong_ordering compare_scaled(u128 m, std::uint32_t digits, u128 other) {
    u128 factor = powers_of_ten[digits];
    // If m exceeds this quotient, m * factor is above the largest mantissa, so other is smaller;
    // otherwise the product stays below 2^96 and can't wrap.
    if (m > mantissa_max / factor) return std::strong_ordering::greater;
    return m * factor <=> other;
}

// Brings the operand with the smaller scale up to the other's: 1.5 against 1.50 becomes 15 * 10
// against 150. When the operands are swapped, comparing 0 with the result turns the order back.
std::strong_ordering compare_magnitude(const Decimal& a, const Decimal& b) {
    if (a.scale() <= b.scale()) return compare_scaled(a.mantissa(), b.scale() - a.scale(), b.mantissa());
    return 0 <=> compare_scaled(b.mantissa(), a.scale() - b.scale(), a.mantissa());
}

// Subtraction comes here too, with the sign of b passed apart from b. Equal signs add the
// magnitudes; different signs take the smaller from the larger and keep the larger one's sign.
std::expected<Decimal, std::string> signed_sum(const Decimal& a, bool b_negative, const Decimal& b) {
    std::uint32_t scale = std::max(a.scale(), b.scale());
    if (a.scale() == b.scale() && a.negative() == b_negative) {
        // A sum of 2^96 or more falls through to Wide, where fit drops a decimal place, or reports
        // overflow if scale is 0.
        u128 sum = a.mantissa() + b.mantissa(); // below 2^97
        if (sum < mantissa_limit) return Decimal::from_parts(a.negative(), sum, scale);
    }
    Wide left = Wide::of(a.mantissa()), right = Wide::of(b.mantissa());
    left.multiply_by_power_of_ten(scale - a.scale());
    right.multiply_by_power_of_ten(scale - b.scale());
    if (a.negative() == b_negative) {
        left.add(right);
        return fit(a.negative(), left, scale, 0, Rest::Zero, Midpoint::ToEven);
    }
    if (left >= right) {
        left.subtract(right);
        return fit(a.negative(), left, scale, 0, Rest::Zero, Midpoint::ToEven);
    }
    right.subtract(left);
    return fit(b_negative, right, scale, 0, Rest::Zero, Midpoint::ToEven);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

Decimal::Decimal() = default;

// Negating the lowest int64 value would overflow, so 1 is added before the negation and again
// after widening: -2^63 goes through 2^63 - 1 to 2^63.
Decimal::Decimal(std::int64_t value)
    : m_mantissa(value < 0 ? u128(-(value + 1)) + 1 : u128(value)), m_negative(value < 0) {}

// Clearing the sign of a zero here lets rounding, negation and parsing pass on whatever sign they
// have, and lets the comparison decide by sign first.
Decimal::Decimal(bool negative, u128 mantissa, std::uint32_t scale)
    : m_mantissa(mantissa), m_scale(scale), m_negative(negative && mantissa != 0) {
    assert(mantissa < mantissa_limit && scale <= max_scale && "checked by the caller");
}

std::expected<Decimal, std::string> Decimal::from_parts(bool negative, u128 mantissa, std::uint32_t scale) {
    if (mantissa >= mantissa_limit) return std::unexpected(overflow_message);
    if (scale > max_scale) return std::unexpected("more than 28 decimal places");
    return Decimal(negative, mantissa, scale);
}

// Splits the text into sign, integer digits, fraction and exponent, strips zeros to find the
// fewest digits and places that hold the value, then puts written zeros back as far as they fit.
// "100.00" is reduced to 1 with minimal scale -2, scaled up to 100, then padded to 10000 with
// scale 2.
std::expected<Decimal, std::string> Decimal::parse(std::string_view text) {
    constexpr std::string_view not_a_number = "not a decimal number";
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::size_t integer_begin = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    std::string_view digits = text.substr(integer_begin, at - integer_begin);
    std::string_view fraction;
    if (at < text.size() && text[at] == '.') {
        std::size_t fraction_begin = ++at;
        while (at < text.size() && is_digit(text[at])) ++at;
        fraction = text.substr(fraction_begin, at - fraction_begin);
    }
    if (digits.empty() && fraction.empty()) return std::unexpected(std::string(not_a_number));

    // Exponents beyond a billion are clamped: they overflow or leave only zeros anyway.
    std::int64_t exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool exponent_negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) exponent_negative = text[at++] == '-';
        std::size_t exponent_begin = at;
        for (; at < text.size() && is_digit(text[at]); ++at)
            exponent = std::min<std::int64_t>(exponent * 10 + (text[at] - '0'), 1'000'000'000);
        if (at == exponent_begin) return std::unexpected(std::string(not_a_number));
        if (exponent_negative) exponent = -exponent;
    }
    if (at != text.size()) return std::unexpected(std::string(not_a_number));

    // The value is the significant digits times 10^-minimal_scale; the text wrote it with
    // written_scale places, which is kept as far as it fits.
    std::int64_t written_scale = std::int64_t(fraction.size()) - exponent;
    auto without_leading_zeros = [](std::string_view part) {
        return part.substr(std::min(part.find_first_not_of('0'), part.size()));
    };
    digits = without_leading_zeros(digits);
    // Zeros at the start of the fraction count when an integer digit stands before them: 1.05 is
    // 105, while 0.05 is just 5.
    if (digits.empty()) fraction = without_leading_zeros(fraction);
    // A zero keeps its written places within bounds: "0.00" gets scale 2 and "0e5" gets 0. It
    // returns here because the scaling loop below relies on a non-zero mantissa to end early.
    if (digits.empty() && fraction.empty())
        return Decimal(false, 0, std::uint32_t(std::clamp<std::int64_t>(written_scale, 0, max_scale)));
    std::int64_t trailing_zeros = 0;
    auto drop_trailing_zeros = [&](std::string_view& part) {
        std::size_t kept = part.find_last_not_of('0') + 1; // npos + 1 is 0
        trailing_zeros += std::int64_t(part.size() - kept);
        part = part.substr(0, kept);
    };
    drop_trailing_zeros(fraction);
    if (fraction.empty()) drop_trailing_zeros(digits);
    std::int64_t minimal_scale = written_scale - trailing_zeros;
    if (minimal_scale > std::int64_t{max_scale}) return std::unexpected("more than 28 decimal places");
    // 2^96 has 29 digits, so 30 significant ones can't fit; the test also keeps the mantissa built
    // below from wrapping 128 bits.
    if (digits.size() + fraction.size() > 29) return std::unexpected(overflow_message);

    u128 mantissa = 0;
    for (std::string_view part : {digits, fraction})
        for (char c : part) mantissa = mantissa * 10 + u128(c - '0');
    if (mantissa >= mantissa_limit) return std::unexpected(overflow_message);
    // A non-zero mantissa reaches the limit within 29 multiplications, so a minimal scale near
    // minus a billion soon ends with an error.
    for (std::int64_t scale = minimal_scale; scale < 0; ++scale) {
        if (mantissa > mantissa_max / 10) return std::unexpected(overflow_message);
        mantissa *= 10;
    }
    std::int64_t scale = std::max<std::int64_t>(minimal_scale, 0);
    std::int64_t wanted = std::min<std::int64_t>(written_scale, max_scale);
    // Running out of room here isn't an error, since the value is already exact and further zeros
    // would change just its written form.
    for (; scale < wanted && mantissa <= mantissa_max / 10; ++scale) mantissa *= 10;
    return Decimal(negative, mantissa, std::uint32_t(scale));
}

std::expected<Decimal, std::string> Decimal::add(const Decimal& other) const {
    return signed_sum(*this, other.m_negative, other);
}

std::expected<Decimal, std::string> Decimal::subtract(const Decimal& other) const {
    return signed_sum(*this, !other.m_negative, other);
}

std::expected<Decimal, std::string> Decimal::multiply(const Decimal& other) const {
    bool negative = m_negative != other.m_negative;
    std::uint32_t scale = m_scale + other.m_scale;
    constexpr u128 half_width = u128{1} << 64;
    if (m_mantissa < half_width && other.m_mantissa < half_width && scale <= max_scale) {
        u128 result = m_mantissa * other.m_mantissa;
        if (result < mantissa_limit) return Decimal(negative, result, scale);
    }
    std::uint32_t drop = scale > max_scale ? scale - max_scale : 0;
    return fit(negative, product(m_mantissa, other.m_mantissa), scale, drop, Rest::Zero, Midpoint::ToEven);
}

std::expected<Decimal, std::string> Decimal::divide(const Decimal& other) const {
    if (other.is_zero()) return std::unexpected("division by zero");
    bool negative = m_negative != other.m_negative;
    // The quotient at 28 places: this * 10^(28 + other.scale - scale) / other.mantissa.
    Wide quotient = Wide::of(m_mantissa);
    // Both scales are at most 28, so the exponent lies between 0 and 56 and the unsigned
    // subtraction can't wrap.
    quotient.multiply_by_power_of_ten(max_scale + other.m_scale - m_scale);
    u128 remainder = quotient.divide(other.m_mantissa);
    std::uint32_t scale = max_scale;
    if (remainder == 0) {
        // An exact quotient keeps no more places than it needs or the operands imply.
        std::uint32_t natural = m_scale > other.m_scale ? m_scale - other.m_scale : 0;
        // 1 / 8 gives 125 * 10^25 at 28 places. Nine zeros at a time bring it to scale 19, then
        // 10, and the next loop takes seven more, ending with 125 at scale 3. Dividing a copy
        // leaves quotient intact when a try fails.
        for (Wide shorter = quotient; scale >= natural + 9 && shorter.divide<1'000'000'000>() == 0; scale -= 9)
            quotient = shorter;
        for (Wide shorter = quotient; scale > natural && shorter.divide<10>() == 0; --scale) quotient = shorter;
    }
    // An inexact quotient hands on its remainder: 2 / 3 leaves 2, and twice that exceeds 3, so the
    // last 6 becomes 7. 100 / 3 is too large at 28 places and loses one in fit.
    return fit(negative, quotient, scale, 0, remainder_rest(remainder, other.m_mantissa), Midpoint::ToEven);
}

Decimal Decimal::negated() const { return Decimal(!m_negative, m_mantissa, m_scale); }

Decimal Decimal::abs() const { return Decimal(false, m_mantissa, m_scale); }

std::expected<Decimal, std::string> Decimal::rescale(std::uint32_t scale, Midpoint midpoint) const {
    if (scale > max_scale) return std::unexpected("more than 28 decimal places");
    if (scale >= m_scale) {
        u128 factor = powers_of_ten[scale - m_scale];
        if (m_mantissa > mantissa_max / factor) return std::unexpected(overflow_message);
        return Decimal(m_negative, m_mantissa * factor, scale);
    }
    // Dropping at least one digit leaves a mantissa far below the limit, so fit stops at exactly
    // the requested scale.
    return fit(m_negative, Wide::of(m_mantissa), m_scale, m_scale - scale, Rest::Zero, midpoint);
}

Decimal Decimal::normalized() const {
    Decimal result = *this;
    while (result.m_scale > 0 && result.m_mantissa % 10 == 0) {
        result.m_mantissa /= 10;
        --result.m_scale;
    }
    if (result.is_zero()) result.m_scale = 0;
    return result;
}

Decimal Decimal::round(std::uint32_t places, Midpoint midpoint) const {
    if (places >= m_scale) return *this;
    auto rounded = rescale(places, midpoint);
    assert(rounded && "fewer places always fit");
    return *rounded;
}

Decimal Decimal::floor() const {
    u128 factor = powers_of_ten[m_scale];
    u128 whole = m_mantissa / factor;
    // The magnitude was cut toward zero, so a negative value with a fraction moves one further:
    // -1.5 gives 1, then 2, hence -2. A fraction needs a scale of at least 1, so whole is far
    // below the limit.
    if (m_negative && m_mantissa % factor != 0) ++whole;
    return Decimal(m_negative, whole, 0);
}

Decimal Decimal::ceiling() const { return negated().floor().negated(); }

std::string Decimal::text() const {
    // The longest text has 29 digits, a point and a sign. It is filled from the end, as digits
    // come out lowest first.
    std::array<char, 48> buffer;
    auto end = buffer.end(), at = end;
    std::uint32_t written = 0;
    // The point goes in just before the first integer digit: 150 with scale 2 writes 0, 5, the
    // point, then 1.
    auto put = [&](char digit) {
        if (written++ == m_scale && m_scale > 0) *--at = '.';
        *--at = digit;
    };
    // Digits come from 64-bit chunks of 19: a 128-bit division is a slow library call.
    constexpr std::uint64_t chunk_size = 10'000'000'000'000'000'000u;
    // Chunks before the last give 19 digits, inner zeros included; the last stops at its highest
    // non-zero digit. A short or zero mantissa is padded after the loop: 5 with scale 3 becomes
    // 0.005.
    for (u128 rest = m_mantissa; rest != 0;) {
        bool last = rest < chunk_size;
        auto chunk = std::uint64_t(last ? rest : rest % chunk_size);
        rest = last ? 0 : rest / chunk_size;
        for (int digits = 0; last ? chunk != 0 : digits < 19; ++digits, chunk /= 10) put(char('0' + chunk % 10));
    }
    while (written <= m_scale) put('0');
    if (m_negative) *--at = '-';
    return std::string(at, end);
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    if (a.negative() != b.negative()) // zero is never negative
        return a.negative() ? std::strong_ordering::less : std::strong_ordering::greater;
    auto magnitude = compare_magnitude(a, b);
    return a.negative() ? 0 <=> magnitude : magnitude;
}

bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

std::string argentine(const Decimal& value, Notation notation) {
    // Rounding comes first so that the sign is taken from what is shown: -0.004 with two places
    // becomes 0.00 and gets no minus.
    const Decimal rounded = value.round(notation.max_places);
    // The fraction is padded as text: rescaling could overflow the mantissa.
    const std::string digits = rounded.abs().text();
    const std::size_t point = digits.find('.');
    const std::string_view integer = std::string_view(digits).substr(0, point);
    const std::string_view fraction =
        point == std::string::npos ? std::string_view() : std::string_view(digits).substr(point + 1);
    // At least the fraction's size, so the padding count below can't wrap. If the bounds cross,
    // min_places wins.
    const std::size_t places = std::max<std::size_t>(fraction.size(), notation.min_places);

    std::string text;
    text.reserve(notation.minus.size() + integer.size() * 4 / 3 + places + 1);
    if (rounded.negative()) text.append(notation.minus);
    for (std::size_t i = 0; i < integer.size(); ++i) {
        // Counts the digits still to come: 1234567 gets dots with six and three left. Testing i
        // keeps a dot from leading 123.
        if (notation.thousands && i > 0 && (integer.size() - i) % 3 == 0) text.push_back('.');
        text.push_back(integer[i]);
    }
    if (places == 0) return text;
    text.push_back(',');
    text.append(fraction).append(places - fraction.size(), '0');
    return text;
}

} // namespace decimal
