// Word tests shared by the word layer and the parser. Word sets are short lists of
// normalised words; a comparison checks the length before the bytes.
#pragma once
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>
#include "src/speech.h"

namespace speech {

// The text of assets/direction_words.txt, compiled in.
std::string_view direction_words_text();

} // namespace speech

namespace speech::match {

using Set = std::initializer_list<std::string_view>;

inline bool one_of(std::string_view word, Set set) { return std::ranges::find(set, word) != set.end(); }

inline bool one_of(std::string_view word, std::span<const std::string_view> set) {
    return std::ranges::find(set, word) != set.end();
}

// The word at a position, or the empty view past the end (no real word is empty).
inline std::string_view at(Words words, std::size_t i) { return i < words.size() ? words[i] : std::string_view(); }

inline std::string_view last(Words words) { return words.empty() ? std::string_view() : words.back(); }

// Whether the words begin with one word of each set, in order.
inline bool starts(Words words, std::initializer_list<Set> sequence) {
    if (words.size() < sequence.size()) return false;
    std::size_t i = 0;
    for (const auto& set : sequence)
        if (!one_of(words[i++], set)) return false;
    return true;
}

// Whether the words end with one word of each set, in order.
inline bool ends(Words words, std::initializer_list<Set> sequence) {
    return words.size() >= sequence.size() && starts(words.last(sequence.size()), sequence);
}

inline std::optional<std::size_t> find(Words words, std::string_view word) {
    auto it = std::ranges::find(words, word);
    if (it == words.end()) return std::nullopt;
    return static_cast<std::size_t>(it - words.begin());
}

inline bool has_digit(std::string_view word) {
    return std::ranges::any_of(word, [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace speech::match
