// Strict JSON for plain records: a reader that refuses what a lenient parser would guess at,
// and a compact writer that keeps each record's declared key order. Any thread; no shared state.
//
// A record is declared once, for reading and writing, by a constexpr function beside its
// struct (found through the type, so the struct itself stays plain):
//
//     enum class Side { Buy, Sell };
//     constexpr auto json_schema(json::Tag<Side>) {
//         return json::names<Side>({{Side::Buy, "buy"}, {Side::Sell, "sell"}});
//     }
//     struct Order {
//         std::string symbol;
//         decimal::Decimal quantity;
//         std::optional<std::string> note;
//         Side side = Side::Buy;
//     };
//     constexpr auto json_schema(json::Tag<Order>) {
//         return json::object(json::required("symbol", &Order::symbol).alias("ticker"),
//                             json::required("quantity", &Order::quantity),
//                             json::defaulted("note", &Order::note).omit_empty(),
//                             json::defaulted("side", &Order::side));
//     }
//
//     auto order = json::read<Order>(R"({"symbol":"GGAL","quantity":"10.50"})");
//     if (!order) return std::unexpected(order.error()); // "quantity: expected a decimal ..."
//     auto text = json::write(*order); // {"symbol":"GGAL","quantity":"10.50","side":"buy"}
//
// Reading rules, the same for JSON text and for an already parsed `json::Value`:
// - Text is one JSON value with nothing but whitespace after it.
// - A record reads from an object: required keys must be there, a defaulted key that is
//   missing keeps the member's value in a default-constructed record, keys the record does
//   not know are skipped. A key and its alias name the same field: giving both is an error.
// - A key repeated in one object makes that object unreadable as a record or a map (it has
//   no single meaning), and only that object: parsing keeps both members, so a list read
//   element by element as Values loses only the element that holds it, while a record that
//   needs the object fails with it, up to the whole text. A skipped key is skipped whole,
//   repeats inside its value included.
// - A flattened part reads its keys from the same object, among the keys the enclosing
//   record does not claim itself (its keys and their aliases).
// - A `std::variant` is an untagged choice: its forms are tried in order and the first that
//   reads wins; flattened, each form reads from the same object.
// - Types are never converted: a string is not a number, a fraction is not an integer, an
//   integer outside the member's range is an error, and a decimal is read only from a string.
// - A failed read yields only the message, which names the path of the offending value
//   ("quotes[2].lastPrice: expected a decimal string, got the number 1.5"); no partial record.
//
// Writing: compact (no whitespace), keys in declaration order, std::nullopt as null unless
// the field says omit_empty(), decimals as strings of their plain text with their own scale.
#pragma once
#include <array>
#include <concepts>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>
#include <nlohmann/json.hpp>
#include "platform/decimal/decimal.h"

namespace json {

using Value = nlohmann::ordered_json;

// The argument type of json_schema, so that each record's declaration is found by its type.
template <class T> struct Tag {};

// Reading and writing. A parsed value keeps a repeated key as a second member, in order.
[[nodiscard]] std::expected<Value, std::string> parse(std::string_view text);
// For a reader that looks members up itself: the first key of an object that an earlier member
// already has, as "duplicate key \"id\""; none when its keys are distinct or it is no object.
[[nodiscard]] std::optional<std::string> duplicate_key(const Value&);
template <class T> [[nodiscard]] std::expected<T, std::string> read(std::string_view text);
template <class T, std::same_as<Value> V> // a Value only: text never converts to one silently
[[nodiscard]] std::expected<T, std::string> read(const V& value);
template <class T> [[nodiscard]] Value to_value(const T&);
template <class T> // fails only on text that is not valid UTF-8
[[nodiscard]] std::expected<std::string, std::string> write(const T&);

// The text of a JSON number: an integer in its exact digits, any other number in the
// shortest text that reads back as the same double (0.1 is "0.1"), so parsed text and a
// parsed value give the same text. None for anything but a number.
[[nodiscard]] std::optional<std::string> number_text(const Value&);

// Built-in kinds: Value (any JSON, kept as is), bool, integers, std::string, enums declared
// with names(), std::optional<T> (null is std::nullopt), std::vector<T> (array),
// std::map<std::string, T> (object), std::variant<T...> (untagged choice), declared records,
// and decimal::Decimal: read only from a string in plain or scientific notation, written as
// its plain text with its own scale ("1500.50").

// Field readers for decimals that senders may leave out in other ways, for read_with():
// decimal_text takes null and "" as absent and refuses a JSON number; loose_decimal takes
// null as absent, a number through its number_text() (2.5 and 0.1 are exact), and a string
// as a decimal ("" refused).
[[nodiscard]] std::expected<std::optional<decimal::Decimal>, std::string> decimal_text(const Value&);
[[nodiscard]] std::expected<std::optional<decimal::Decimal>, std::string> loose_decimal(const Value&);

// Declaring records.

enum class Presence { Required, Defaulted };

template <class T, class M> struct Field {
    using Record = T;
    using Member = M;
    static constexpr std::size_t max_aliases = 4;
    using Reader = std::expected<M, std::string> (*)(const Value&);

    std::string_view key;
    M T::*member;
    Presence presence;
    std::array<std::string_view, max_aliases> aliases{};
    std::size_t alias_count = 0;
    bool omit_when_empty = false;
    Reader reader = nullptr; // nullptr: the member type's own reader

    // Another name the key may be given under (never both in one object); written as `key`.
    constexpr Field alias(std::string_view name) const {
        Field copy = *this;
        copy.aliases.at(copy.alias_count++) = name; // out of range does not compile
        return copy;
    }
    // A std::nullopt member is left out of the written object instead of written as null.
    constexpr Field omit_empty() const requires requires(const M& m) { m.has_value(); }
    {
        Field copy = *this;
        copy.omit_when_empty = true;
        return copy;
    }
    // Reads the member's value with `read` instead of its type's reader; the message of a
    // failure gets the key's path in front of it.
    constexpr Field read_with(Reader read) const {
        Field copy = *this;
        copy.reader = read;
        return copy;
    }
};

template <class T, class M> struct Flatten {
    using Record = T;
    using Member = M;
    M T::*member;
};

namespace detail {
template <class> inline constexpr bool is_flatten = false;
template <class T, class M> inline constexpr bool is_flatten<Flatten<T, M>> = true;
} // namespace detail

template <class T, class... Parts> struct Object {
    std::tuple<Parts...> parts;
    bool accepts_array = false;

    // Also read from an array holding exactly the field values in declaration order.
    constexpr Object or_array() const {
        static_assert((!detail::is_flatten<Parts> && ...), "json: a record read from an array cannot flatten");
        Object copy = *this;
        copy.accepts_array = true;
        return copy;
    }
};

template <class T, class... Ms> struct Array { std::tuple<Ms T::*...> members; };

template <class E, std::size_t N> struct Names { std::array<std::pair<E, std::string_view>, N> entries; };

template <class T> struct Custom {
    std::expected<T, std::string> (*reader)(const Value&);
    Value (*writer)(const T&);
};

// A key that must be present.
template <class T, class M> constexpr Field<T, M> required(std::string_view key, M T::*member) {
    return {.key = key, .member = member, .presence = Presence::Required};
}
// A key that may be missing; the member then keeps its default value.
template <class T, class M> constexpr Field<T, M> defaulted(std::string_view key, M T::*member) {
    return {.key = key, .member = member, .presence = Presence::Defaulted};
}
// A member record (or a std::variant of records) whose keys stand in the enclosing object.
template <class T, class M> constexpr Flatten<T, M> flatten(M T::*member) { return {member}; }
// A record written and read as a JSON object, keys in this order.
template <class First, class... Rest> constexpr auto object(First first, Rest... rest) {
    using T = typename First::Record;
    static_assert((std::same_as<T, typename Rest::Record> && ...), "json: fields of different records");
    return Object<T, First, Rest...>{{first, rest...}};
}
// A record written and read as an array of exactly its members, in this order.
template <class T, class... Ms> constexpr Array<T, Ms...> array(Ms T::*... members) { return {{members...}}; }
// An enumeration written and read as one of these names (case-sensitive).
template <class E, std::size_t N> constexpr Names<E, N> names(const std::pair<E, std::string_view> (&entries)[N]) {
    Names<E, N> result{};
    for (std::size_t i = 0; i < N; ++i) result.entries[i] = entries[i];
    return result;
}
// A type with its own reader and writer.
template <class T>
constexpr Custom<T> custom(std::expected<T, std::string> (*reader)(const Value&), Value (*writer)(const T&)) {
    return {reader, writer};
}

} // namespace json

#include "platform/json/detail.h"
