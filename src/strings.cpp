#include "src/strings.h"
#include <algorithm>
#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace strings {

bool blank(std::string_view text) { return text.find_first_not_of(ascii_space) == std::string_view::npos; }

std::string_view trimmed_ascii_space(std::string_view text) {
    auto first = text.find_first_not_of(ascii_space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(ascii_space) - first + 1);
}

std::string_view trimmed_unicode_space(std::string_view text) {
    auto begin = std::int32_t(0), end = std::int32_t(text.size());
    while (begin < end) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(text.data(), next, end, c);
        if (!u_isUWhiteSpace(c)) break;
        begin = next;
    }
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(text.data(), begin, previous, c);
        if (!u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(std::size_t(begin), std::size_t(end - begin));
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::string shortened(std::string_view text, std::size_t limit) {
    // A character starts at every byte that is not a UTF-8 continuation byte (10xxxxxx).
    const auto starts = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; };
    std::size_t characters = 0, kept = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!starts(text[i])) continue;
        if (characters == limit - 1) kept = i;
        if (++characters > limit) return std::string(text.substr(0, kept)) + "\u2026";
    }
    return std::string(text);
}

} // namespace strings
