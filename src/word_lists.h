// Named lists of words kept as text in the app's assets: one list a line, its name, a colon and
// its words separated by commas; a line starting with '#' is a comment. Views into the text.
#pragma once
#include <string_view>
#include <vector>

struct WordList {
    std::string_view name;
    std::vector<std::string_view> words;
};

// The lists in the order of their lines.
std::vector<WordList> word_lists(std::string_view text);

// The words of the list named `name`, empty when there is none.
std::vector<std::string_view> words_of(std::string_view text, std::string_view name);
