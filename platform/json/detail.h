// The templates behind platform/json/json.h, which includes this file at its end; include
// json.h instead. Reading walks the declared schema and stops at the first error, carrying
// the path up to the caller; the record under construction is dropped with it.
#pragma once
#include <cassert>
#include <limits>
#include <span>
#include <type_traits>

namespace json::detail {

// A reader reports a failure with the path relative to its own value. Callers that stepped into a
// member or an element pass it through at_key() or at_index() on the way up, so the path grows
// from the inside out.
struct Error {
    std::string path; // "quotes[2].lastPrice"; empty for the value itself
    std::string message;
};
template <class T> using Result = std::expected<T, Error>;

// Messages, in json.cpp.
Error at_key(std::string_view key, Error inner);
Error at_index(std::size_t index, Error inner);
std::string describe(const Error&);
Error expected_kind(std::string_view expected, const Value& got);
Error message(std::string text);
Error missing_key(std::string_view key);
Error repeated_key(std::string_view first, std::string_view second);
// The first key that an earlier member of the object already has, as "duplicate key ...".
std::optional<Error> repeated_member(const Value::object_t&);
Error unknown_name(const Value& got, std::span<const std::string_view> known);
Error out_of_range(const Value& got, std::string_view min, std::string_view max);
Error wrong_length(std::size_t expected, const Value& got);
Error no_form_fits(std::span<const Error> failures);
Result<decimal::Decimal> read_decimal(const Value&);
std::expected<std::string, std::string> dump(const Value&);

// These traits match the plain type only; a const or reference type gives false. They pick the
// branch in read_value() and write_value().
template <class> inline constexpr bool is_optional = false;
template <class T> inline constexpr bool is_optional<std::optional<T>> = true;
template <class> inline constexpr bool is_vector = false;
template <class T, class A> inline constexpr bool is_vector<std::vector<T, A>> = true;
template <class> inline constexpr bool is_string_map = false;
// Only maps keyed by std::string match, since the keys become the names of object members.
template <class T, class C, class A> inline constexpr bool is_string_map<std::map<std::string, T, C, A>> = true;
template <class> inline constexpr bool is_variant = false;
template <class... Ts> inline constexpr bool is_variant<std::variant<Ts...>> = true;
template <class> inline constexpr bool unsupported = false;

// True when a json_schema() overload takes Tag<T>. As T is a template argument of Tag,
// argument-dependent lookup also searches the namespace of T, so a schema can stand beside its
// type.
template <class T>
concept Declared = requires {
    json_schema(Tag<T>{});
};
// Evaluated at compile time, so reading and writing share one constant schema for each type.
template <Declared T> inline constexpr auto schema_of = json_schema(Tag<T>{});

// The keys an enclosing record reads itself, hidden from its flattened parts.
struct Claims {
    // Points into the `own` array of a running read_parts() call. A Claims must not outlive that
    // call, and neither must a view that refers to it.
    std::span<const std::string_view> keys;
    const Claims* outer = nullptr;
};

// An object as one record sees it: its members minus the keys claimed around it.
struct ObjectView {
    // Not owned: the Value being read must stay alive and unchanged while the view is in use.
    const Value::object_t* members;
    const Claims* claimed = nullptr;

    const Value* find(std::string_view key) const; // nullptr when absent or claimed
};

template <class T> Result<T> read_value(const Value&);
template <class T> Value write_value(const T&);

// A field's own reader takes precedence over the reader for its type. Its error is plain text, so
// it is wrapped in an Error here, and the caller adds the key or index.
template <class M> Result<M> read_member(std::expected<M, std::string> (*reader)(const Value&), const Value& value) {
    if (!reader) return read_value<M>(value);
    auto result = reader(value);
    if (!result) return std::unexpected(message(std::move(result.error())));
    return std::move(*result);
}

// Tries the forms of the variant V in order; read_form(std::type_identity<Form>) reads one.
template <class V, std::size_t I = 0, class ReadForm>
Result<V> read_choice(const ReadForm& read_form, std::vector<Error>& failures) {
    // The recursion ends here, once every form has been tried, with `failures` holding one error
    // for each in declared order.
    if constexpr (I == std::variant_size_v<V>) {
        return std::unexpected(no_form_fits(failures));
    } else {
        using Form = std::variant_alternative_t<I, V>;
        auto form = read_form(std::type_identity<Form>{});
        // The first form that fits wins, so a lenient form hides the stricter ones after it.
        // Constructing by index keeps this correct even when two forms have the same type.
        if (form) return V(std::in_place_index<I>, std::move(*form));
        failures.push_back(std::move(form.error()));
        return read_choice<V, I + 1>(read_form, failures);
    }
}

// An upper bound known at compile time, used to size an array without allocating. With max_aliases
// 2, two fields and one flattened part need 3 + 3 + 0 = 6 slots. A flattened part claims nothing
// here; its own fields do so when it is read.
template <class P> constexpr std::size_t claim_capacity() {
    if constexpr (is_flatten<P>) return 0;
    else return 1 + P::max_aliases;
}

// Adds the key and the aliases actually in use, so `count` can end below the array's size.
template <class P, std::size_t N>
constexpr void claim(const P& part, std::array<std::string_view, N>& keys, std::size_t& count) {
    if constexpr (!is_flatten<P>) {
        keys[count++] = part.key;
        for (std::size_t i = 0; i < part.alias_count; ++i) keys[count++] = part.aliases[i];
    }
}

template <class T> Result<T> read_object(const ObjectView&);

// Reads one keyed field. The key and all aliases are looked up even after a hit, so an object that
// spells one field in two ways is refused instead of one spelling silently winning.
template <class T, class M>
std::optional<Error> read_part(const Field<T, M>& field, const ObjectView& view, const ObjectView&, T& out) {
    std::string_view name = field.key;
    const Value* found = view.find(field.key);
    for (std::size_t i = 0; i < field.alias_count; ++i) {
        const Value* other = view.find(field.aliases[i]);
        if (!other) continue;
        if (found) return repeated_key(name, field.aliases[i]);
        found = other;
        // Remembers the spelling found, so that an error path shows the key as it stands in the
        // input.
        name = field.aliases[i];
    }
    // A field that is absent but not required keeps the value it got from T{}. A null is not
    // absent: it goes to the reader, which accepts it for an optional and refuses it for, say, a
    // string.
    if (!found) {
        if (field.presence == Presence::Required) return missing_key(field.key);
        return std::nullopt;
    }
    auto value = read_member<M>(field.reader, *found);
    if (!value) return at_key(name, std::move(value.error()));
    out.*field.member = std::move(*value);
    return std::nullopt;
}

// Reads a nested record out of the same object as the enclosing one, through the view that hides
// the keys the enclosing record claims. A variant tries its forms as records, each on that same
// view.
template <class T, class M>
std::optional<Error> read_part(const Flatten<T, M>& part, const ObjectView&, const ObjectView& unclaimed, T& out) {
    auto value = [&]() -> Result<M> {
        if constexpr (is_variant<M>) {
            std::vector<Error> failures;
            auto read_form = [&](auto form) { return read_object<typename decltype(form)::type>(unclaimed); };
            return read_choice<M>(read_form, failures);
        } else {
            return read_object<M>(unclaimed);
        }
    }();
    // No key is added to the path, because flattened members lie at the level of the enclosing
    // record.
    if (!value) return std::move(value.error());
    out.*part.member = std::move(*value);
    return std::nullopt;
}

template <class T, class... Parts>
std::optional<Error> read_parts(const Object<T, Parts...>& schema, const ObjectView& view, T& out) {
    // The trailing 0 lets a record without parts compile, with an array of no elements.
    std::array<std::string_view, (claim_capacity<Parts>() + ... + 0)> own{};
    std::size_t count = 0;
    std::apply([&](const auto&... part) { (claim(part, own, count), ...); }, schema.parts);
    // Limited to the slots in use, and linked to the claims further out. If A claims "id" and its
    // flattened B claims "x", a part flattened into B sees neither.
    const Claims claims{std::span(own.data(), count), view.claimed};
    const ObjectView unclaimed{view.members, &claims};
    std::optional<Error> error;
    // The record's own fields read through `view`, since `unclaimed` hides their keys; flattened
    // parts use `unclaimed`. The || fold stops at the first part that returns an error.
    std::apply([&](const auto&... part) { (static_cast<bool>(error = read_part(part, view, unclaimed, out)) || ...); },
               schema.parts);
    return error;
}

// Every field starts from the record's default value, which is what remains for an absent one. On
// an error the partly filled record is discarded.
template <class T> Result<T> read_object(const ObjectView& view) {
    static_assert(std::default_initializable<T>, "json: a record needs a default value to start from");
    T out{};
    if (auto error = read_parts(schema_of<T>, view, out)) return std::unexpected(std::move(*error));
    return out;
}

// Element I of an array-shaped value, read into the record's I-th member.
template <std::size_t I, class T, class M> std::optional<Error>
read_element(M T::*member, std::expected<M, std::string> (*reader)(const Value&), const Value& array, T& out) {
    // The index is not checked here: callers must have compared the array's size with the number
    // of members first.
    auto value = read_member<M>(reader, array[I]);
    if (!value) return at_index(I, std::move(value.error()));
    out.*member = std::move(*value);
    return std::nullopt;
}

// Takes an object, or an array if the schema accepts one. In the array form position decides, so
// keys, aliases and presence play no part.
template <class T, class... Parts> Result<T> read_declared(const Object<T, Parts...>& schema, const Value& value) {
    if (value.is_object()) {
        // Once per object: its flattened parts and their forms read the same members.
        const auto& members = value.get_ref<const Value::object_t&>();
        if (auto repeated = repeated_member(members)) return std::unexpected(std::move(*repeated));
        return read_object<T>(ObjectView{&members});
    }
    if (!schema.accepts_array || !value.is_array())
        return std::unexpected(expected_kind(schema.accepts_array ? "an object or an array" : "an object", value));
    // Decided at compile time, so that read_element() is never instantiated for a flattened part,
    // which has no single position in an array.
    if constexpr ((!is_flatten<Parts> && ...)) {
        // The length must match exactly: three fields need three elements, even when some are not
        // required in the object form. An optional member can be given as null.
        if (value.size() != sizeof...(Parts)) return std::unexpected(wrong_length(sizeof...(Parts), value));
        T out{};
        std::optional<Error> error;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            const auto& fields = schema.parts;
            (static_cast<bool>(
                 error = read_element<I>(std::get<I>(fields).member, std::get<I>(fields).reader, value, out)) ||
             ...);
        }
        (std::index_sequence_for<Parts...>{});
        if (error) return std::unexpected(std::move(*error));
        return out;
    } else {
        return std::unexpected(expected_kind("an object", value)); // or_array() refuses flattening
    }
}

template <class T, class... Ms> Result<T> read_declared(const Array<T, Ms...>& schema, const Value& value) {
    if (!value.is_array()) return std::unexpected(expected_kind("an array", value));
    if (value.size() != sizeof...(Ms)) return std::unexpected(wrong_length(sizeof...(Ms), value));
    T out{};
    std::optional<Error> error;
    // M is named explicitly because the compiler could not deduce it from the nullptr. Without a
    // reader, each element is read by its member's type.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (static_cast<bool>(error = read_element<I, T, Ms>(std::get<I>(schema.members), nullptr, value, out)) || ...);
    }
    (std::index_sequence_for<Ms...>{});
    if (error) return std::unexpected(std::move(*error));
    return out;
}

// Turns a name into its enumerator by comparing exact text. `known` fills up along the way and is
// complete only when nothing matched, which is when the error needs it.
template <class E, std::size_t N> Result<E> read_declared(const Names<E, N>& schema, const Value& value) {
    if (!value.is_string()) return std::unexpected(expected_kind("a name", value));
    const auto& text = value.get_ref<const std::string&>();
    std::array<std::string_view, N> known{};
    for (std::size_t i = 0; i < N; ++i) {
        if (schema.entries[i].second == text) return schema.entries[i].first;
        known[i] = schema.entries[i].second;
    }
    return std::unexpected(unknown_name(value, known));
}

template <class T> Result<T> read_declared(const Custom<T>& schema, const Value& value) {
    return read_member<T>(schema.reader, value);
}

// Converts only what T can hold: 300 for a std::uint8_t is refused, not wrapped to 44. Numbers
// stored as floating point are refused even when whole, such as 1.0.
template <class T> Result<T> read_integer(const Value& value) {
    // Tested before is_number_integer(), which is also true for unsigned numbers. A value above
    // the std::int64_t range would otherwise be read as a negative one.
    if (value.is_number_unsigned()) {
        if (auto n = value.get<std::uint64_t>(); std::in_range<T>(n)) return static_cast<T>(n);
    } else if (value.is_number_integer()) {
        if (auto n = value.get<std::int64_t>(); std::in_range<T>(n)) return static_cast<T>(n);
    } else if (value.is_number_float()) {
        return std::unexpected(message("expected an integer, got a number with a fraction or an exponent"));
    } else {
        return std::unexpected(expected_kind("an integer", value));
    }
    // std::to_string() widens small types to int, so the limits of a one-byte type appear as
    // numbers such as -128 and 127, not as characters.
    return std::unexpected(out_of_range(value, std::to_string(std::numeric_limits<T>::min()),
                                        std::to_string(std::numeric_limits<T>::max())));
}

// Picks the reader from the C++ type at compile time. The order matters: bool also satisfies
// std::integral, so it has to come before the integers.
template <class T> Result<T> read_value(const Value& value) {
    if constexpr (std::same_as<T, Value>) {
        return value;
    } else if constexpr (std::same_as<T, bool>) {
        if (!value.is_boolean()) return std::unexpected(expected_kind("a boolean", value));
        return value.get<bool>();
    } else if constexpr (std::integral<T>) {
        return read_integer<T>(value);
    } else if constexpr (std::same_as<T, std::string>) {
        if (!value.is_string()) return std::unexpected(expected_kind("a string", value));
        return value.get<std::string>();
    } else if constexpr (std::same_as<T, decimal::Decimal>) {
        return read_decimal(value);
    } else if constexpr (is_optional<T>) {
        // Null means empty at this level, before the inner type sees it. An optional<Value>
        // therefore reads null as empty, not as a held null.
        if (value.is_null()) return T{};
        auto inner = read_value<typename T::value_type>(value);
        if (!inner) return std::unexpected(std::move(inner.error()));
        return T(std::move(*inner));
    } else if constexpr (is_vector<T>) {
        if (!value.is_array()) return std::unexpected(expected_kind("an array", value));
        T out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            auto element = read_value<typename T::value_type>(value[i]);
            if (!element) return std::unexpected(at_index(i, std::move(element.error())));
            out.push_back(std::move(*element));
        }
        return out;
    } else if constexpr (is_string_map<T>) {
        if (!value.is_object()) return std::unexpected(expected_kind("an object", value));
        const auto& members = value.get_ref<const Value::object_t&>();
        // Checked first, because emplace() below keeps the first value of a key and would silently
        // drop a second.
        if (auto repeated = repeated_member(members)) return std::unexpected(std::move(*repeated));
        T out;
        for (const auto& [key, member] : members) {
            auto element = read_value<typename T::mapped_type>(member);
            if (!element) return std::unexpected(at_key(key, std::move(element.error())));
            out.emplace(key, std::move(*element));
        }
        return out;
    } else if constexpr (is_variant<T>) {
        // Each form gets the whole value. For variant<int, std::string>, "abc" fails as an int,
        // that error is kept, and the string form takes it.
        std::vector<Error> failures;
        auto read_form = [&](auto form) { return read_value<typename decltype(form)::type>(value); };
        return read_choice<T>(read_form, failures);
    } else if constexpr (Declared<T>) {
        return read_declared(schema_of<T>, value);
    } else {
        static_assert(unsupported<T>, "json: no reader for this type; declare json_schema(json::Tag<T>)");
    }
}

// Writes the field under its main key, never an alias. An empty optional is left out only when the
// field asks for it; otherwise it is written as null.
template <class T, class M> void write_part(const Field<T, M>& field, const T& record, Value::object_t& members) {
    const M& member = record.*field.member;
    if constexpr (is_optional<M>) {
        if (field.omit_when_empty && !member) return;
    }
    // The emplace stays outside the assert, which disappears with NDEBUG and would take the write
    // with it.
    [[maybe_unused]] bool added = members.emplace(std::string(field.key), write_value(member)).second;
    assert(added && "json: two fields of one record write the same key");
}

// Declared ahead because write_part() for a flattened part calls it, and it calls write_part() in
// turn.
template <class T, class... Parts>
void write_parts(const Object<T, Parts...>& schema, const T& record, Value::object_t& members);

// Adds the nested record's members straight to the enclosing object, so {id, inner{x}} becomes an
// object with "id" and "x" side by side. A variant writes the form it holds, with no mark of which
// one that was.
template <class T, class M> void write_part(const Flatten<T, M>& part, const T& record, Value::object_t& members) {
    const M& member = record.*part.member;
    if constexpr (is_variant<M>)
        std::visit([&]<class Form>(const Form& form) { write_parts(schema_of<Form>, form, members); }, member);
    else write_parts(schema_of<M>, member, members);
}

template <class T, class... Parts>
void write_parts(const Object<T, Parts...>& schema, const T& record, Value::object_t& members) {
    std::apply([&](const auto&... part) { (write_part(part, record, members), ...); }, schema.parts);
}

// The result is an object even for a schema that also accepts an array when reading.
template <class T, class... Parts> Value write_declared(const Object<T, Parts...>& schema, const T& record) {
    Value object = Value::object();
    write_parts(schema, record, object.get_ref<Value::object_t&>());
    return object;
}

template <class T, class... Ms> Value write_declared(const Array<T, Ms...>& schema, const T& record) {
    // Value::array() is spelled out because a bare braced list whose elements are all pairs
    // starting with a string would become an object.
    return std::apply([&](auto... member) { return Value::array({write_value(record.*member)...}); }, schema.members);
}

// The first entry for a value gives its name, so if one enumerator has several names, all are read
// but only the first is written.
template <class E, std::size_t N> Value write_declared(const Names<E, N>& schema, E value) {
    for (const auto& [entry, name] : schema.entries)
        if (entry == value) return Value(std::string(name));
    assert(false && "json: an enumerator without a declared name");
    return Value();
}

template <class T> Value write_declared(const Custom<T>& schema, const T& value) { return schema.writer(value); }

// The counterpart of read_value(), choosing by type in the same way. It returns no error: a record
// in memory is taken as valid, and only dump() can fail later.
template <class T> Value write_value(const T& value) {
    if constexpr (std::same_as<T, Value> || std::same_as<T, bool> || std::integral<T> || std::same_as<T, std::string>) {
        return Value(value);
    } else if constexpr (std::same_as<T, decimal::Decimal>) {
        return Value(value.text());
    } else if constexpr (is_optional<T>) {
        return value ? write_value(*value) : Value(nullptr);
    } else if constexpr (is_vector<T>) {
        Value array = Value::array();
        for (const auto& element : value) array.push_back(write_value(element));
        return array;
    } else if constexpr (is_string_map<T>) {
        // std::map keys are unique, so members can be appended without a look-up each.
        Value object = Value::object();
        auto& members = static_cast<Value::object_t::Container&>(object.get_ref<Value::object_t&>());
        for (const auto& [key, element] : value) members.emplace_back(key, write_value(element));
        return object;
    } else if constexpr (is_variant<T>) {
        // The alternative is not recorded. A variant<int, long> holding 5 as a long is written as
        // 5 and reads back as an int, the first form that fits.
        return std::visit([](const auto& form) { return write_value(form); }, value);
    } else if constexpr (Declared<T>) {
        return write_declared(schema_of<T>, value);
    } else {
        static_assert(unsupported<T>, "json: no writer for this type; declare json_schema(json::Tag<T>)");
    }
}

} // namespace json::detail

namespace json {

// V must be exactly Value, so text cannot convert implicitly into a JSON string here and goes to
// the overload that parses it. The error becomes one string only at this outer level.
template <class T, std::same_as<Value> V> std::expected<T, std::string> read(const V& value) {
    auto result = detail::read_value<T>(value);
    if (!result) return std::unexpected(detail::describe(result.error()));
    return std::move(*result);
}

template <class T> std::expected<T, std::string> read(std::string_view text) {
    auto value = parse(text);
    // A Value needs no schema, so the parser's result is returned as it is, error included.
    if constexpr (std::same_as<T, Value>) {
        return value;
    } else {
        if (!value) return std::unexpected(std::move(value.error()));
        return read<T>(*value);
    }
}

template <class T> Value to_value(const T& value) { return detail::write_value(value); }

template <class T> std::expected<std::string, std::string> write(const T& value) {
    return detail::dump(detail::write_value(value));
}

} // namespace json
