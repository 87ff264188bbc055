// Keys that a confirmed favourites change brings into the local list: the merge of the
// change, and the completion of pending keys ("NYSE:SPY::") from broker quotes.
#include <algorithm>
#include <fmt/format.h>
#include "src/main.h"

// Removals go first, then additions, and both match by market and ticker alone, so a listed key
// with its currency filled in is not added twice.
void Pet::finish_favorites(favorite_sync::Preview preview) {
    auto& draft = workspace.draft;
    std::erase_if(draft, [&](const std::string& key) {
        return std::ranges::any_of(preview.remove, [&](const auto& item) { return item.matches(key); });
    });
    for (const auto& item : preview.add) {
        if (std::ranges::any_of(draft, [&](const std::string& key) { return item.matches(key); })) continue;
        auto pending = fmt::format("{}:{}::", item.market, item.symbol);
        // With no single matching quote yet the key stays pending, such as "NYSE:SPY::", and
        // resolve_favorite_keys can complete it later.
        draft.push_back(favorite_sync::resolve_key(pending, quotes).value_or(pending));
    }
    navigate(PanelPage::ListEditor);
    if (!draft.empty()) return save_local_list(book_saves::ListFrom::Favorites); // refreshes once settled
    // An empty draft is not saved, so the refresh is sent from here.
    workspace.message = "WEZ actualizado. Elegí un símbolo para la lista de Lumo.";
    if (!tray_state.paused) watcher.send(watcher::Command{watcher::Command::Refresh{}});
}

void Pet::resolve_favorite_keys() {
    bool completed = false;
    for (auto& key : book.keys) {
        auto full = favorite_sync::resolve_key(key, quotes);
        if (!full) continue;
        if (book.selected == key) book.selected = *full;
        std::ranges::replace(workspace.draft, key, *full);
        if (saves.list) std::ranges::replace(saves.list->keys, key, *full);
        for (auto& rule : book.alerts)
            if (rule.key == key) rule.key = *full;
        for (auto& added : saves.rules)
            if (added.rule.key == key) added.rule.key = *full;
        // Goes last: the replacements above compare with the old key and copy *full, which is
        // moved away here.
        key = std::move(*full);
        completed = true;
    }
    if (!completed) return;
    // A completed key may equal one already in the list; the first of equals keeps its place.
    std::vector<std::string> unique;
    for (auto& key : book.keys)
        if (std::ranges::find(unique, key) == unique.end()) unique.push_back(std::move(key));
    book.keys = std::move(unique);
    persist();
}
