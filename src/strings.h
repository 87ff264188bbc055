// Small text helpers shared by the modules: white space, ASCII case and length. Any thread.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace strings {

// The six ASCII white-space characters: space, tab, line feed, vertical tab, form feed, return.
inline constexpr std::string_view ascii_space = " \t\n\v\f\r";

bool blank(std::string_view); // empty or ASCII white space only
std::string_view trimmed_ascii_space(std::string_view);
std::string_view trimmed_unicode_space(std::string_view); // Unicode White_Space; valid UTF-8 only
bool equal_ignoring_ascii_case(std::string_view, std::string_view);
// The text when it has at most `limit` characters (code points of valid UTF-8), else its first
// limit - 1 characters and "…" (limit at least 1): never a cut inside a character.
std::string shortened(std::string_view text, std::size_t limit);

} // namespace strings
