/*
 * Classifies, trims, converts and cuts UTF-8 text without keeping any state. ASCII work goes byte
 * by byte; Unicode work decodes with ICU's U8_ macros, which report an ill-formed sequence as a
 * negative code point, hence the repeated c < 0 tests. The case functions try the ASCII path first
 * and otherwise go through unicode and utf8. Trimming returns views into the caller's bytes, so
 * those bytes must outlive the result.
 */
#include "src/strings.h"
#include <algorithm>
#include <cstdint>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace strings {

bool blank(std::string_view text) { return text.find_first_not_of(ascii_space) == std::string_view::npos; }

std::string_view trimmed_ascii_space(std::string_view text) {
    auto first = text.find_first_not_of(ascii_space);
    if (first == std::string_view::npos) return {};
    // A first match guarantees a last one, so npos cannot occur here. For "  ab " first is 2 and
    // last is 3, giving a length of 2.
    return text.substr(first, text.find_last_not_of(ascii_space) - first + 1);
}

std::string_view trimmed_unicode_space(std::string_view text) {
    auto begin = std::int32_t(0), end = std::int32_t(text.size());
    while (begin < end) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(text.data(), next, end, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        // The lower bound is the already trimmed front, so text that is all white space ends with
        // begin equal to end and gives an empty view.
        U8_PREV(text.data(), begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(std::size_t(begin), std::size_t(end - begin));
}

// `at` must be below text.size(), because the byte is read unchecked. A no-break space (C2 A0)
// gives 2 at its first byte and 0 at its second, which does not decode on its own.
std::size_t unicode_space_at(std::string_view text, std::size_t at) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) return ascii_space.contains(char(byte)) ? 1 : 0;
    auto next = static_cast<std::int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(text.data(), next, static_cast<std::int32_t>(text.size()), c);
    return c >= 0 && u_isUWhiteSpace(c) ? static_cast<std::size_t>(next) - at : 0;
}

bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string ascii_uppercase(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), ascii_upper);
    return out;
}

std::string lower(std::string_view text) {
    if (!is_ascii(text)) return utf8(unicode(text).toLower(icu::Locale::getRoot()));
    std::string out(text);
    std::ranges::transform(out, out.begin(), ascii_lower);
    return out;
}

std::string upper(std::string_view text) {
    if (!is_ascii(text)) return utf8(unicode(text).toUpper(icu::Locale::getRoot()));
    return ascii_uppercase(text);
}

bool is_utf8(std::string_view text) {
    auto at = std::int32_t(0), end = std::int32_t(text.size());
    while (at < end) {
        UChar32 c;
        U8_NEXT(text.data(), at, end, c);
        if (c < 0) return false;
    }
    return true;
}

std::string repaired_utf8(std::string_view bytes) {
    std::string result;
    result.reserve(bytes.size());
    auto length = static_cast<std::int32_t>(bytes.size());
    for (std::int32_t i = 0; i < length;) {
        auto start = i;
        UChar32 c = 0;
        U8_NEXT(bytes.data(), i, length, c);
        // U8_NEXT has already moved i past the bad bytes, so the loop always advances.
        if (c < 0) result += "\xEF\xBF\xBD";
        else result.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return result;
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string shortened(std::string_view text, std::size_t limit) {
    // A character starts at every byte that is not a UTF-8 continuation byte (10xxxxxx).
    const auto starts = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; };
    std::size_t characters = 0, kept = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!starts(text[i])) continue;
        // Remembers where the last allowed character starts, in case the ellipsis must take its
        // place. With limit 3, "abcd" sets kept to 2 at "c", and "d" raises the count to 4, giving
        // "ab…"; "abc" never passes the limit and returns whole.
        if (characters == limit - 1) kept = i;
        if (++characters > limit) return std::string(text.substr(0, kept)) + "\u2026";
    }
    return std::string(text);
}

} // namespace strings
