#include "platform/json/json.h"

#include <charconv>
#include <cmath>
#include <unordered_set>
#include <fmt/format.h>

namespace json {
namespace {

// nlohmann's messages start with "[json.exception.parse_error.101] ", which says nothing to a reader.
std::string without_tag(std::string_view text) {
    if (auto end = text.find("] "); text.starts_with('[') && end != text.npos) text.remove_prefix(end + 2);
    return std::string(text);
}

// Deeper documents are refused: copying or writing a value recurses once per level, and no
// record of this application nests anywhere near this far.
constexpr std::size_t max_depth = 512;

// Builds the value from nlohmann's SAX events. A repeated key is kept as a second member
// instead of overwriting the first, as nlohmann's own builder would, so the repeat stays with
// the object it occurs in: reading that object as a record or a map refuses it, and a reader
// that skips unreadable elements of a list loses that element only.
class Builder {
public:
    bool null() { return add(Value(nullptr)); }
    bool boolean(bool value) { return add(Value(value)); }
    bool number_integer(Value::number_integer_t value) { return add(Value(value)); }
    bool number_unsigned(Value::number_unsigned_t value) { return add(Value(value)); }
    bool number_float(Value::number_float_t value, const std::string&) { return add(Value(value)); }
    bool string(std::string& value) { return add(Value(std::move(value))); }
    bool binary(Value::binary_t&) { return false; } // JSON text has no binary values

    bool start_object(std::size_t) { return open(Value::object()); }
    bool key(std::string& key) {
        m_open.back().key = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) {
        m_error = without_tag(error.what());
        return false;
    }

    std::expected<Value, std::string> take() && {
        if (!m_error.empty()) return std::unexpected(std::move(m_error));
        return std::move(m_root);
    }
    void fail(std::string error) { m_error = std::move(error); }

private:
    struct Frame {
        Value* container;
        std::string key; // objects only: the key of the value to come
    };

    Value* add(Value value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Frame& frame = m_open.back();
        if (frame.container->is_array()) {
            auto& elements = frame.container->get_ref<Value::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        // Appended without nlohmann's look-up, which would merge a repeated key into the first.
        auto& members = static_cast<Value::object_t::Container&>(frame.container->get_ref<Value::object_t&>());
        members.emplace_back(std::move(frame.key), std::move(value));
        return &members.back().second;
    }

    bool open(Value container) {
        if (m_open.size() == max_depth) {
            m_error = fmt::format("{}: nesting deeper than {} levels", path(), max_depth);
            return false;
        }
        // A container's address stays fixed while it is open: its parent gets no other
        // element until it closes.
        m_open.push_back(Frame{add(std::move(container)), {}});
        return true;
    }

    bool close() {
        m_open.pop_back();
        return true;
    }

    // The path of the innermost open container, for messages.
    std::string path() const {
        std::string text;
        for (std::size_t i = 0; i + 1 < m_open.size(); ++i) {
            const Value& parent = *m_open[i].container;
            if (parent.is_array()) {
                text += fmt::format("[{}]", parent.size() - 1);
            } else {
                if (!text.empty()) text += '.';
                text += parent.get_ref<const Value::object_t&>().back().first;
            }
        }
        return text;
    }

    Value m_root;
    std::vector<Frame> m_open;
    std::string m_error;
};

// A string as it may appear in a message: escaped as JSON, so that it stays on one line, and
// cut short when long.
std::string quoted(const std::string& text) {
    constexpr std::size_t shown = 40;
    if (text.size() <= shown) return Value(text).dump(-1, ' ', false, Value::error_handler_t::replace);
    std::size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut; // not inside a character
    return Value(text.substr(0, cut)).dump(-1, ' ', false, Value::error_handler_t::replace) + "...";
}

std::expected<decimal::Decimal, std::string> parse_decimal(const std::string& text) {
    auto number = decimal::Decimal::parse(text);
    if (!number)
        return std::unexpected(fmt::format("expected a decimal string, got {} ({})", quoted(text), number.error()));
    return number;
}

std::string describe_kind(const Value& value) {
    switch (value.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Value::value_t::string: return "a string";
    case Value::value_t::array: return "an array";
    case Value::value_t::object: return "an object";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return fmt::format("the number {}", number_text(value).value_or("?"));
    default: return "a binary value";
    }
}

} // namespace

std::expected<Value, std::string> parse(std::string_view text) {
    Builder builder;
    try {
        Value::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& error) {
        builder.fail(without_tag(error.what()));
    }
    return std::move(builder).take();
}

std::optional<std::string> duplicate_key(const Value& value) {
    if (!value.is_object()) return std::nullopt;
    auto repeated = detail::repeated_member(value.get_ref<const Value::object_t&>());
    if (!repeated) return std::nullopt;
    return std::move(repeated->message);
}

std::optional<std::string> number_text(const Value& value) {
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    if (!value.is_number_float() || !std::isfinite(value.get<double>())) return std::nullopt;
    std::array<char, 32> buffer{}; // the shortest form of any double fits in 24 characters
    auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.get<double>()).ptr;
    return std::string(buffer.data(), end);
}

std::expected<std::optional<decimal::Decimal>, std::string> decimal_text(const Value& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string() && value.get_ref<const std::string&>().empty()) return std::nullopt;
    auto number = detail::read_decimal(value);
    if (!number) return std::unexpected(std::move(number.error().message));
    return *number;
}

std::expected<std::optional<decimal::Decimal>, std::string> loose_decimal(const Value& value) {
    if (value.is_null()) return std::nullopt;
    if (auto text = number_text(value)) return parse_decimal(*text);
    if (!value.is_string())
        return std::unexpected(fmt::format("expected a number or a decimal string, got {}", describe_kind(value)));
    return parse_decimal(value.get_ref<const std::string&>());
}

namespace detail {

const Value* ObjectView::find(std::string_view key) const {
    for (const Claims* claims = claimed; claims; claims = claims->outer)
        for (std::string_view claimed_key : claims->keys)
            if (claimed_key == key) return nullptr;
    for (const auto& [name, value] : *members)
        if (name == key) return &value;
    return nullptr;
}

Error at_key(std::string_view key, Error inner) {
    if (inner.path.empty()) inner.path = key;
    else if (inner.path.starts_with('[')) inner.path.insert(0, key);
    else inner.path = fmt::format("{}.{}", key, inner.path);
    return inner;
}

Error at_index(std::size_t index, Error inner) {
    if (inner.path.empty() || inner.path.starts_with('[')) inner.path.insert(0, fmt::format("[{}]", index));
    else inner.path = fmt::format("[{}].{}", index, inner.path);
    return inner;
}

std::string describe(const Error& error) {
    if (error.path.empty()) return error.message;
    return fmt::format("{}: {}", error.path, error.message);
}

Error message(std::string text) { return Error{{}, std::move(text)}; }

Error expected_kind(std::string_view expected, const Value& got) {
    return message(fmt::format("expected {}, got {}", expected, describe_kind(got)));
}

Error missing_key(std::string_view key) { return message(fmt::format("missing required key \"{}\"", key)); }

// Small objects, nearly all of them, are searched pairwise; large ones through a set, so that
// a huge object costs linear time, not quadratic.
std::optional<Error> repeated_member(const Value::object_t& members) {
    constexpr std::size_t searched = 16;
    auto repeated = [](const std::string& key) { return message(fmt::format("duplicate key {}", quoted(key))); };
    if (members.size() <= searched) {
        for (auto later = members.begin(); later != members.end(); ++later)
            for (auto earlier = members.begin(); earlier != later; ++earlier)
                if (earlier->first == later->first) return repeated(later->first);
        return std::nullopt;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(members.size());
    for (const auto& member : members)
        if (!seen.insert(member.first).second) return repeated(member.first);
    return std::nullopt;
}

Error repeated_key(std::string_view first, std::string_view second) {
    return message(fmt::format("key \"{}\" is given twice (also as \"{}\")", first, second));
}

Error unknown_name(const Value& got, std::span<const std::string_view> known) {
    return message(fmt::format("unknown name {} (expected one of \"{}\")", quoted(got.get_ref<const std::string&>()),
                               fmt::join(known, "\", \"")));
}

Error out_of_range(const Value& got, std::string_view min, std::string_view max) {
    return message(fmt::format("expected an integer from {} to {}, got {}", min, max, describe_kind(got)));
}

Error wrong_length(std::size_t expected, const Value& got) {
    return message(fmt::format("expected an array of {} values, got {}", expected, got.size()));
}

Error no_form_fits(std::span<const Error> failures) {
    std::string reasons;
    for (const Error& failure : failures) {
        if (!reasons.empty()) reasons += "; ";
        reasons += describe(failure);
    }
    return message(fmt::format("fits none of its {} forms ({})", failures.size(), reasons));
}

Result<decimal::Decimal> read_decimal(const Value& value) {
    if (!value.is_string()) return std::unexpected(expected_kind("a decimal string", value));
    auto number = parse_decimal(value.get_ref<const std::string&>());
    if (!number) return std::unexpected(message(std::move(number.error())));
    return *number;
}

std::expected<std::string, std::string> dump(const Value& value) {
    try {
        return value.dump();
    } catch (const std::exception& error) {
        // The one failure of dump: a string that is not valid UTF-8.
        return std::unexpected(without_tag(error.what()));
    }
}

} // namespace detail
} // namespace json
