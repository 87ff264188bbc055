// Small text helpers shared by the modules: white space, ASCII and root-locale case, length, and
// UTF-8 to and from ICU's strings. Any thread.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unicode/unistr.h>

namespace strings {

// The six ASCII white-space characters: space, tab, line feed, vertical tab, form feed, return.
inline constexpr std::string_view ascii_space = " \t\n\v\f\r";

bool blank(std::string_view); // empty or ASCII white space only
std::string_view trimmed_ascii_space(std::string_view);
std::string_view trimmed_unicode_space(std::string_view); // Unicode White_Space; stops at invalid UTF-8
// The byte length of the Unicode white-space character at `at`, 0 when another one starts there.
std::size_t unicode_space_at(std::string_view, std::size_t at);

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool is_ascii(std::string_view);
bool equal_ignoring_ascii_case(std::string_view, std::string_view);
std::string ascii_uppercase(std::string_view); // only "a" to "z" change
// The text when it has at most `limit` characters (code points of valid UTF-8), else its first
// limit - 1 characters and "…" (limit at least 1): never a cut inside a character.
std::string shortened(std::string_view text, std::size_t limit);

// Case mapping with the root locale, UTF-8 in and out ("ñandú" and "ÑANDÚ"); ASCII text skips ICU.
std::string lower(std::string_view);
std::string upper(std::string_view);

bool is_utf8(std::string_view); // valid UTF-8 throughout
// The text with each invalid UTF-8 sequence (as ICU's U8_NEXT delimits it) replaced by U+FFFD.
std::string repaired_utf8(std::string_view);

// UTF-8 to ICU's UTF-16 string and back; an invalid sequence becomes U+FFFD.
icu::UnicodeString unicode(std::string_view);
std::string utf8(const icu::UnicodeString&);

} // namespace strings
