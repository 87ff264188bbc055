// The book's saves as the app hands them to the writer thread, so that the UI thread never
// waits on the disk, and what their outcomes settle. Each save is numbered (its generation) in
// the order it is handed over; the writer writes the saves of one file in that order and lets
// a save still waiting be replaced by the next, so an outcome tells of every save handed over
// up to its own. A new rule and an edited list count only once they are on disk: until then
// they ride along in every save of the book without being part of the book shown. Main thread
// only; the writes run on the writer thread and send their outcomes back over a channel.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "platform/runtime/channel.h"
#include "src/book.h"

namespace book_saves {

// One write of the book, as the writer thread reports it.
struct Outcome {
    std::uint64_t generation;
    std::optional<std::string> error; // none: the book of that generation is on disk
};

// Where an edited list was saved from: the list editor, or the merge of a favourites change.
enum class ListFrom : std::uint8_t { Editor, Favorites };

struct NewRule {
    std::uint64_t generation; // of the first save that holds it
    book::Rule rule;
    bool reached_now; // reached already as it was made: notified once it is saved
};

struct NewList {
    std::uint64_t generation; // of the newest save that holds it
    std::vector<std::string> keys;
    ListFrom from;
};

// What one outcome settles.
struct Settled {
    bool written = false;            // the book of the outcome's generation is on disk
    bool change_failed = false;      // a change shown at once is not on disk
    bool alert_state_failed = false; // the reached flags of the rules are not on disk
    std::vector<NewRule> rules{};    // the new rules it settles, oldest first
    std::optional<NewList> list{};   // the edited list it settles
};

struct BookSaves {
    std::uint64_t handed = 0;  // the generation of the newest save handed over
    std::uint64_t settled = 0; // the generation of the newest outcome taken
    bool failed = false;       // that outcome was a failure
    // A change shown at once failed to reach the disk, and no save has reached it since.
    bool change_unsaved = false;
    std::optional<std::uint64_t> change{}, alert_state{}; // the newest such save still on its way
    std::vector<NewRule> rules{};                         // oldest first
    std::optional<NewList> list{};
    runtime::Sender<Outcome> sender;
    runtime::Receiver<Outcome> outcomes;

    static BookSaves make();

    // What goes to disk for the book shown: it with the edited list and the new rules on their way.
    book::Book outgoing(const book::Book& shown) const;
    // Each hands outgoing(shown) to the writer thread; save() gives the generation.
    std::uint64_t save(const book::Book& shown);
    void save_change(const book::Book& shown);
    void save_alert_state(const book::Book& shown);
    void save_rule(const book::Book& shown, book::Rule, bool reached_now);
    // A list already on its way is replaced: the newest list is the one that counts.
    void save_list(const book::Book& shown, std::vector<std::string> keys, ListFrom);
    bool saving_rule(const book::Rule&) const; // one like it is on its way

    // The next outcome that came back, and what it settles; none without waiting.
    std::optional<Settled> take();
    bool in_flight() const { return settled < handed; }
    // The newest save failed and none is on its way: the book shown is owed to the disk.
    bool owed() const { return failed && !in_flight(); }
};

// The book with `keys` as its list: market defaults no longer added, and the selection on the
// first key unless it is one of them.
void apply_list(book::Book&, std::vector<std::string> keys);

// Whether two rules watch the same thing: the reached flag aside, and targets by value.
bool same_rule(const book::Rule&, const book::Rule&);

} // namespace book_saves
