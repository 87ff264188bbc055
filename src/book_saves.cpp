/*
 * Numbers every save of the book, hands a merged snapshot to the file writer, and matches the
 * outcomes that come back with the items waiting for them. save_rule and save_list queue their
 * item under the coming generation and then call save, which merges everything queued into the
 * snapshot. take receives one outcome and releases what it covers. The write itself works on its
 * own copies, so the counters and queues are touched only by the caller's thread.
 */
#include "src/book_saves.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include "platform/files/writer.h"

namespace book_saves {

BookSaves BookSaves::make() {
    auto [sender, outcomes] = runtime::channel<Outcome>();
    return BookSaves{.sender = std::move(sender), .outcomes = std::move(outcomes)};
}

book::Book BookSaves::outgoing(const book::Book& shown) const {
    book::Book book = shown;
    if (list) apply_list(book, list->keys);
    // Each rule goes in at the front, so the newest ends up first: A then B waiting over alerts
    // [C] gives [B, A, C].
    for (const auto& added : rules) book.alerts.insert(book.alerts.begin(), added.rule);
    return book;
}

std::uint64_t BookSaves::save(const book::Book& shown) {
    const std::uint64_t generation = ++handed;
    auto path = book::Book::path();
    if (!path) {
        // Without a path nothing is written, yet an outcome is still sent, so take settles this
        // generation like any failed write.
        sender.send(Outcome{generation, path.error()});
        return generation;
    }
    // The snapshot is built while the lambda is made, so later edits of the shown book do not
    // reach this write.
    files::save(
        files::Save{*path, [book = outgoing(shown), generation, sender = sender] {
                        auto written = book.save();
                        sender.send(Outcome{generation, written ? std::nullopt : std::optional(written.error())});
                        return written;
                    }});
    return generation;
}

void BookSaves::save_change(const book::Book& shown) { change = save(shown); }

void BookSaves::save_alert_state(const book::Book& shown) { alert_state = save(shown); }

void BookSaves::save_rule(const book::Book& shown, book::Rule rule, bool reached_now) {
    // The number is the one save takes next; the rule must be queued before that call so that
    // outgoing includes it.
    rules.push_back(NewRule{handed + 1, std::move(rule), reached_now});
    save(shown);
}

void BookSaves::save_list(const book::Book& shown, std::vector<std::string> keys, ListFrom from) {
    list = NewList{handed + 1, std::move(keys), from};
    save(shown);
}

bool BookSaves::saving_rule(const book::Rule& rule) const {
    return std::ranges::any_of(rules, [&](const NewRule& added) { return same_rule(added.rule, rule); });
}

std::optional<Settled> BookSaves::take() {
    auto outcome = outcomes.try_receive();
    if (!outcome) return std::nullopt;
    const std::uint64_t generation = outcome->generation;
    settled = generation;
    failed = outcome->error.has_value();
    Settled done{.written = !failed};
    auto settles = [&](std::optional<std::uint64_t>& waiting) {
        // An outcome also covers older saves that were replaced: outcome 5 settles a change
        // waiting on 3, but not one on 6.
        const bool settles_it = waiting && *waiting <= generation;
        if (settles_it) waiting.reset();
        return settles_it;
    };
    // settles stands first because it clears the mark; with failed in front, a successful write
    // would skip it.
    done.change_failed = settles(change) && failed;
    done.alert_state_failed = settles(alert_state) && failed;
    // Generations rise along the queue, so the settled rules are a prefix that can be cut off in
    // one piece.
    const auto first_later = std::ranges::find_if(rules, [&](const NewRule& r) { return r.generation > generation; });
    done.rules.assign(std::make_move_iterator(rules.begin()), std::make_move_iterator(first_later));
    rules.erase(rules.begin(), first_later);
    if (list && list->generation <= generation) done.list = std::exchange(list, std::nullopt);
    // A failure that settles no change leaves the flag alone, so a change lost earlier stays
    // marked until a write succeeds.
    if (done.written) change_unsaved = false;
    if (done.change_failed) change_unsaved = true;
    return done;
}

void apply_list(book::Book& book, std::vector<std::string> keys) {
    // The fallback to the first key below needs at least one entry.
    assert(!keys.empty() && "an empty list is refused before it is saved");
    book.keys = std::move(keys);
    book.market_defaults_added = true;
    if (std::ranges::find(book.keys, book.selected) == book.keys.end()) book.selected = book.keys.front();
}

bool same_rule(const book::Rule& a, const book::Rule& b) {
    return a.key == b.key && a.metric == b.metric && a.usd == b.usd && a.public_ars == b.public_ars &&
           a.above == b.above && a.target == b.target;
}

} // namespace book_saves
