#include "src/book.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "src/watcher.h"

namespace book {
namespace {

constexpr std::string_view minus_sign = "\u2212";
constexpr std::size_t max_fraction_digits = 8;

std::string_view trim_white_space(std::string_view text) {
    const char* bytes = text.data();
    auto begin = std::int32_t(0), end = std::int32_t(text.size());
    while (begin < end) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, end, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(std::size_t(begin), std::size_t(end - begin));
}

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits grouped by thousands dots ("1.500.000") or not grouped at all ("1500000").
bool valid_integer_part(std::string_view integer) {
    std::size_t dot = integer.find('.');
    std::string_view first = integer.substr(0, dot);
    if (first.empty() || !all_digits(first)) return false;
    if (dot == std::string_view::npos) return true;
    if (first.size() > 3) return false;
    for (std::string_view rest = integer.substr(dot + 1);; rest.remove_prefix(4)) {
        if (rest.size() < 3 || !all_digits(rest.substr(0, 3))) return false;
        if (rest.size() == 3) return true;
        if (rest[3] != '.') return false;
    }
}

} // namespace

std::optional<decimal::Decimal> number(std::string_view text) {
    std::string_view body = trim_white_space(text);
    while (body.ends_with('%')) body.remove_suffix(1);
    bool negative = false;
    if (body.starts_with('-') || body.starts_with('+')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    } else if (body.starts_with(minus_sign)) {
        // The minus that local() and watcher::pesos write must read back.
        negative = true;
        body.remove_prefix(minus_sign.size());
    }
    std::size_t comma = body.find(',');
    std::string_view integer = body.substr(0, comma), fraction;
    if (comma != std::string_view::npos) {
        fraction = body.substr(comma + 1);
        if (fraction.size() > max_fraction_digits || !all_digits(fraction)) return std::nullopt;
    }
    if (!valid_integer_part(integer)) return std::nullopt;

    std::string plain = negative ? "-" : "";
    std::copy_if(integer.begin(), integer.end(), std::back_inserter(plain),
                 [](char c) { return c != '.'; });
    if (!fraction.empty()) plain.append(".").append(fraction);
    auto amount = decimal::Decimal::parse(plain);
    if (!amount) return std::nullopt;
    return *amount;
}

std::string local(const decimal::Decimal& amount) {
    decimal::Decimal normal = amount.normalized();
    if (normal.scale() <= 2) return watcher::pesos(normal);
    std::string text = normal.text();
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

std::string_view ticker(std::string_view key) {
    std::size_t colon = key.find(':');
    if (colon == std::string_view::npos) return key;
    std::string_view rest = key.substr(colon + 1);
    return rest.substr(0, rest.find(':'));
}

void reorder(std::vector<std::string>& keys, std::string_view moved, std::string_view target) {
    auto from = std::find(keys.begin(), keys.end(), moved);
    auto to = std::find(keys.begin(), keys.end(), target);
    if (from == keys.end() || to == keys.end() || from == to) return;
    if (from < to)
        std::rotate(from, from + 1, to + 1);
    else
        std::rotate(to, from, from + 1);
}

} // namespace book
