/*
 * Splits the text by line, at the first colon and then at commas, keeping views instead of copies,
 * so the text must outlive the results. words_of parses the whole text again on each call.
 */
#include "src/word_lists.h"

#include <algorithm>
#include <ranges>
#include "src/strings.h"

std::vector<WordList> word_lists(std::string_view text) {
    std::vector<WordList> lists;
    for (auto range : std::views::split(text, '\n')) {
        const std::string_view line(range.begin(), range.end());
        const auto colon = line.find(':');
        if (line.starts_with('#') || colon == std::string_view::npos) continue;
        WordList list{.name = strings::trimmed_ascii_space(line.substr(0, colon)), .words = {}};
        // Empty pieces are kept: "a,,b" gives three words, the middle one empty.
        for (auto word : std::views::split(line.substr(colon + 1), ','))
            list.words.push_back(strings::trimmed_ascii_space(std::string_view(word.begin(), word.end())));
        lists.push_back(std::move(list));
    }
    return lists;
}

std::vector<std::string_view> words_of(std::string_view text, std::string_view name) {
    auto lists = word_lists(text);
    // With two lists of the same name the first one wins.
    auto found = std::ranges::find(lists, name, &WordList::name);
    return found == lists.end() ? std::vector<std::string_view>{} : std::move(found->words);
}
