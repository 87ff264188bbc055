// The favourites page's stages: the item functions, each FavoriteAction, "Volver", the
// confirm click, and the worker's reports.
#include "src/panel/favorites.h"

#include <algorithm>
#include <bit>
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include "src/book.h"
#include "src/main.h"
#include "src/strings.h"

namespace {} // namespace

namespace panel::favorites {
namespace {

// An item's two parts where they stand, in a key or an Item: compared and hashed uncopied.
struct Parts {
    // Both views borrow their text, so a Parts is good only while the key or Item it was taken
    // from stays alive and unmoved.
    std::string_view symbol, market;
};
Parts parts(const Item& item) { return {item.symbol, item.market}; }

// Items hashed once per derivation, so that each stays linear in the lists' sizes: an open-
// addressed table of pointers into the caller's list, which must outlive it, in one allocation
// (a node-based set made one per item, on every redraw of the page). `Folded` compares as
// `same` does.
template <bool Folded> class ItemTable {
public:
    // Twice the capacity, rounded up to a power of two, leaves at least half of the slots empty
    // and lets a probe wrap with a mask. Five items ask for 10 and get 16 slots, so `m_shift` is
    // 64 - 4 = 60. The floor of 8 slots keeps the shift at 61 or less, since shifting a 64-bit
    // value by 64 is undefined.
    explicit ItemTable(std::size_t capacity)
        : m_slots(std::bit_ceil(std::max<std::size_t>(8, 2 * capacity))),
          m_shift(64 - unsigned(std::countr_zero(m_slots.size()))) {}

    // False when an equal item is in the table already.
    bool insert(const Item* item) {
        // One probe answers both questions: the slot found holds either the equal item or nothing,
        // and in that case it is the place to write to.
        const Item*& slot = m_slots[find(parts(*item))];
        if (slot) return false;
        slot = item;
        return true;
    }
    bool holds(Parts item) const { return m_slots[find(item)] != nullptr; }

private:
    // Two items that equal() accepts must hash alike, so the letters are folded here exactly when
    // they are there. The market's length starts the hash to mark where market ends and symbol
    // begins: "AB" with "C" starts from 2, "A" with "BC" from 1.
    static std::size_t hash(Parts item) {
        auto mix = [](std::size_t h, char c) {
            return h * 131 + static_cast<unsigned char>(Folded ? strings::ascii_upper(c) : c);
        };
        std::size_t h = item.market.size();
        for (char c : item.market) h = mix(h, c);
        for (char c : item.symbol) h = mix(h, c);
        return h;
    }
    // The hash spread over the table by its top bits, which a multiplication mixes best.
    std::size_t home(Parts item) const {
        // The shift leaves just as many bits as the table's index has, so the result needs no
        // mask: with 16 slots it is 0 to 15.
        return std::size_t((std::uint64_t(hash(item)) * 0x9E3779B97F4A7C15u) >> m_shift);
    }
    static bool equal(const Item& a, Parts b) {
        if (Folded)
            return strings::equal_ignoring_ascii_case(a.symbol, b.symbol) &&
                   strings::equal_ignoring_ascii_case(a.market, b.market);
        return a.symbol == b.symbol && a.market == b.market;
    }
    // The slot holding an item equal to `item`, or the empty one where it would go. The table is
    // at most half full, so a probe always ends.
    std::size_t find(Parts item) const {
        const std::size_t mask = m_slots.size() - 1;
        // Linear probing: after the last slot the mask leads back to slot 0. Items are never taken
        // out of the table, so the first empty slot proves that the item is absent.
        for (std::size_t at = home(item);; at = (at + 1) & mask)
            if (!m_slots[at] || equal(*m_slots[at], item)) return at;
    }
    std::vector<const Item*> m_slots;
    unsigned m_shift;
};

// A set that ignores ASCII case over a list owned elsewhere. It stores the addresses of the list's
// elements, so that list may be neither a temporary nor changed while the set is in use. Equal
// items in the list take one slot, the first one's.
class ItemSet {
public:
    explicit ItemSet(std::span<const Item> items) : m_items(items.size()) {
        for (const auto& item : items) m_items.insert(&item);
    }
    bool holds(const Item& item) const { return m_items.holds(parts(item)); }
    bool holds(Parts item) const { return m_items.holds(item); }

private:
    ItemTable<true> m_items;
};

// The parts of a key's item, as favorite() reads them.
std::optional<Parts> key_parts(std::string_view key) {
    const auto parts = book::key_parts(key);
    if (parts.crypto() || std::ranges::find(markets, parts.market) == markets.end()) return std::nullopt;
    if (parts.ticker.empty()) return std::nullopt;
    return Parts{parts.ticker, parts.market};
}

} // namespace

// Copies the two parts out, so that the item may outlive the key.
std::optional<Item> favorite(std::string_view key) {
    auto found = key_parts(key);
    if (!found) return std::nullopt;
    return Item{std::string(found->symbol), std::string(found->market)};
}

// Repeats are judged byte for byte here, unlike in the other comparisons: "GGAL" and "ggal" on
// BCBA stay two items, while a second "GGAL" on BCBA is dropped.
std::vector<Item> favorites(std::span<const std::string> keys) {
    std::vector<Item> items;
    items.reserve(keys.size()); // the set below points into it
    ItemTable<false> seen(keys.size());
    for (const auto& key : keys) {
        auto item = favorite(key);
        if (!item) continue;
        // The item is stored before it is looked up because the table keeps its address, which
        // must be the final one. The reserve above holds one place per key, so no push moves the
        // earlier items.
        items.push_back(std::move(*item));
        // A refused insert kept no pointer to the new item, so it can be taken off again.
        if (!seen.insert(&items.back())) items.pop_back();
    }
    return items;
}

bool same(const Item& a, const Item& b) {
    return strings::equal_ignoring_ascii_case(a.symbol, b.symbol) &&
           strings::equal_ignoring_ascii_case(a.market, b.market);
}

// More lenient than favorite(): an item that a broker list spells "bcba" can be removed, although
// a key with that spelling gives no item.
bool removable(const Item& item) {
    return std::ranges::any_of(
        markets, [&](std::string_view market) { return strings::equal_ignoring_ascii_case(item.market, market); });
}

std::optional<Item> manual(std::string_view text, std::string_view market) {
    // Trimming and upper-casing come before the checks, so " brk.b " passes as "BRK.B".
    auto upper = strings::upper(strings::trimmed_unicode_space(text));
    if (upper.empty() || upper.size() > ticker_limit) return std::nullopt;
    auto allowed = [](char c) { return c == '.' || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    // The test goes byte by byte, so a letter outside ASCII fails on its first byte, and in a text
    // that passes bytes and characters are the same number.
    if (!std::ranges::all_of(upper, allowed)) return std::nullopt;
    return Item{upper, std::string(market)};
}

// With A and B saved, B and C edited, and A, B and D in the broker list, C is added and A removed.
// D stays untouched because it was never saved here.
Changes changes(std::span<const std::string> saved, std::span<const std::string> edited, std::span<const Item> list) {
    // These lists need names of their own: the sets below point into them.
    const auto before_items = favorites(saved), after_items = favorites(edited);
    const ItemSet before(before_items), after(after_items), listed(list);
    Changes found;
    for (const auto& item : after_items)
        if (!before.holds(item) && !listed.holds(item)) found.add.push_back(item);
    for (const auto& item : list)
        if (before.holds(item) && !after.holds(item)) found.remove.push_back(item);
    return found;
}

std::span<const Item> Manager::chosen_items() const {
    // A choice past the end counts as no choice, so callers need no check of their own. The span
    // looks into `lists` and must not be kept across a change to it.
    if (!choice || *choice >= lists.size()) return {};
    return lists[*choice].items;
}

std::vector<Item> Manager::local_only(std::span<const std::string> draft) const {
    // As favorites(draft) filtered, with only the items kept ever copied out of their keys.
    const ItemSet listed(chosen_items()), added(add);
    std::vector<Item> found;
    found.reserve(draft.size()); // `seen` points into it
    ItemTable<false> seen(draft.size());
    for (const auto& key : draft) {
        const auto item = key_parts(key);
        // The broker list and the additions are compared ignoring case, repeats within the draft
        // exactly. The order of what remains matters: FavoriteAction::Include names an item by its
        // position in this result.
        if (!item || listed.holds(*item) || added.holds(*item) || seen.holds(*item)) continue;
        found.push_back(Item{std::string(item->symbol), std::string(item->market)});
        seen.insert(&found.back());
    }
    return found;
}

// Keeps the chosen list's order, since FavoriteAction::Remove names an item by its position here.
std::vector<Item> Manager::kept() const {
    const ItemSet removed(remove);
    std::vector<Item> found;
    for (const auto& item : chosen_items())
        if (!removed.holds(item)) found.push_back(item);
    return found;
}

// Take a draft of A, B and a crypto key, with A and B listed, A to be removed and D to be added. B
// and the crypto key stay, D joins them, so the size is 3; only the crypto key is local, so
// `local_only` is 1.
Merged merged(std::span<const std::string> draft, const favorite_sync::Preview& preview, std::span<const Item> listed) {
    const ItemSet removals(preview.remove), additions(preview.add), in_list(listed);
    Merged counts;
    for (const auto& key : draft) {
        auto item = favorite(key);
        bool removed = item && removals.holds(*item);
        if (!removed) ++counts.size;
        // A key without an item cannot be in a broker list, so it counts as local only. A removed
        // item counts nowhere.
        if (!item || (!removed && !in_list.holds(*item) && !additions.holds(*item))) ++counts.local_only;
    }
    const auto edited_items = favorites(draft);
    const ItemSet edited(edited_items);
    // Additions that the draft holds were counted above; only those it lacks, such as a ticker
    // typed by hand, make the list longer.
    for (const auto& item : preview.add)
        if (!edited.holds(item)) ++counts.size;
    return counts;
}

std::string symbols(std::size_t count) {
    if (count == 0) return "Sin símbolos";
    if (count == 1) return "1 símbolo";
    return fmt::format("{} símbolos", count);
}

std::string tally(std::size_t additions, std::size_t removals) {
    auto added = fmt::format("{} {}", additions, additions == 1 ? "alta" : "altas");
    auto removed = fmt::format("{} {}", removals, removals == 1 ? "baja" : "bajas");
    // This test comes first, so two zeros read "0 altas" rather than an empty text.
    if (removals == 0) return added;
    if (additions == 0) return removed;
    return added + " · " + removed;
}

} // namespace panel::favorites

namespace {

namespace fav = panel::favorites;

// Letters and numbers of any script, space, '.', '_' and '-'; text that is not UTF-8 fails.
bool acceptable_name(std::string_view name) {
    std::int32_t at = 0, length = std::int32_t(name.size());
    std::size_t characters = 0;
    while (at < length) {
        UChar32 c;
        // Moves `at` past one whole character and makes `c` negative when the bytes are not valid
        // UTF-8. The limit below therefore counts characters: "ñ" is one, though it takes two
        // bytes.
        U8_NEXT(name.data(), at, length, c);
        if (c < 0) return false;
        ++characters;
        auto type = u_charType(c);
        bool numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
        if (!u_hasBinaryProperty(c, UCHAR_ALPHABETIC) && !numeric && c != ' ' && c != '.' && c != '_' && c != '-')
            return false;
    }
    return characters <= fav::name_limit;
}

} // namespace

// Each action but Open first checks that the page is in a stage that offers it, so a click that
// comes late changes nothing. The old message goes first, so that whatever an action writes
// afterwards is kept.
void Pet::favorite_action(FavoriteAction action, std::size_t index) {
    workspace.message.clear();
    auto& m = favorites;
    auto in = [&](FavoriteStage stage) { return m.stage == stage; };
    switch (action) {
    case FavoriteAction::Open: {
        if (page == PanelPage::Favorites) return;
        // Read before the entry is emptied below. Only the symbol is kept, so the market passed
        // here is a mere placeholder; the user picks the real one later.
        auto typed = fav::manual(workspace.input, fav::markets[0]);
        navigate(PanelPage::Favorites);
        // A new Manager starts in Loading, the one stage in which a report of lists is accepted.
        // The pending ticker must be set after this line, or it would be wiped.
        favorites = fav::Manager{};
        workspace.empty_entry();
        favorite_sync.send({favorite_sync::Command::Load{}});
        if (typed) favorites.pending = typed->symbol;
        return;
    }
    case FavoriteAction::Retry:
        // From Unconfirmed this only loads the lists again; the changes are not sent a second
        // time.
        if (!in(FavoriteStage::LoadFailed) && !in(FavoriteStage::Unconfirmed)) return;
        favorites = fav::Manager{};
        workspace.empty_entry();
        favorite_sync.send({favorite_sync::Command::Load{}});
        return;
    case FavoriteAction::ChooseList:
        if (in(FavoriteStage::ChooseList) && index < m.lists.size()) plan_favorites(index);
        return;
    case FavoriteAction::NewList:
        if (!in(FavoriteStage::ChooseList)) return;
        m.stage = FavoriteStage::NameList;
        workspace.empty_entry();
        return;
    case FavoriteAction::Continue:
        if (in(FavoriteStage::NameList)) name_favorite_list();
        else if (in(FavoriteStage::AddTicker)) add_favorite_ticker();
        return;
    case FavoriteAction::AddByTicker:
        if (!in(FavoriteStage::Changes)) return;
        m.stage = FavoriteStage::AddTicker;
        workspace.empty_entry();
        return;
    case FavoriteAction::ChooseMarket:
        if (in(FavoriteStage::AddTicker) && index < fav::markets.size()) m.market = std::uint8_t(index);
        return;
    case FavoriteAction::Include:
        if (!in(FavoriteStage::Changes)) return;
        // The list is worked out anew for each click. An included item leaves it, so the positions
        // after it move down by one.
        if (auto local = m.local_only(workspace.draft); index < local.size()) m.add.push_back(local[index]);
        return;
    case FavoriteAction::IncludeAll:
        if (!in(FavoriteStage::Changes)) return;
        // local_only() has finished its own vector before the first item is appended, so growing
        // `m.add` cannot disturb it.
        std::ranges::move(m.local_only(workspace.draft), std::back_inserter(m.add));
        return;
    case FavoriteAction::Remove:
        if (!in(FavoriteStage::Changes)) return;
        if (auto kept = m.kept(); index < kept.size() && fav::removable(kept[index])) m.remove.push_back(kept[index]);
        return;
    case FavoriteAction::Discard:
        if (!in(FavoriteStage::Changes)) return;
        // One index runs through the additions and then the removals, as the page numbers its
        // rows. With 2 additions and 3 removals, index 3 is the second removal, and 5 or more is
        // ignored.
        if (index < m.add.size()) m.add.erase(m.add.begin() + std::ptrdiff_t(index));
        else if (index - m.add.size() < m.remove.size())
            m.remove.erase(m.remove.begin() + std::ptrdiff_t(index - m.add.size()));
        return;
    case FavoriteAction::Review:
        if (in(FavoriteStage::Changes)) review_favorites();
        return;
    }
}

void Pet::plan_favorites(std::optional<std::size_t> choice) {
    auto& m = favorites;
    m.choice = choice;
    // Needs `m.choice` set already, since chosen_items() reads it. Both plans are replaced, so
    // choosing a list again discards what was added or removed by hand.
    auto planned = fav::changes(book.keys, workspace.draft, m.chosen_items());
    m.add = std::move(planned.add);
    m.remove = std::move(planned.remove);
    // Taken out once: the ticker that was in the entry leads to AddTicker after the first choice,
    // and later choices go straight to Changes.
    auto pending = std::exchange(m.pending, std::nullopt);
    if (!pending) {
        m.stage = FavoriteStage::Changes;
        workspace.empty_entry();
        return;
    }
    m.stage = FavoriteStage::AddTicker;
    workspace.input = *pending;
    workspace.select_all = false;
}

void Pet::name_favorite_list() {
    auto typed = strings::trimmed_unicode_space(workspace.input);
    auto name = typed.empty() ? std::string("Lumo") : std::string(typed);
    if (!acceptable_name(name)) {
        workspace.message = "Usá letras, números, espacios, puntos o guiones.";
        return;
    }
    // Names are compared trimmed and in lower case, so "tech" is refused when a list is called "
    // Tech ".
    auto wanted = strings::lower(name);
    for (const auto& list : favorites.lists) {
        if (strings::lower(strings::trimmed_unicode_space(list.name)) != wanted) continue;
        workspace.message = fmt::format("Ya tenés una lista «{}». Elegila o usá otro nombre.", name);
        return;
    }
    favorites.name = name;
    plan_favorites(std::nullopt);
}

void Pet::add_favorite_ticker() {
    auto& m = favorites;
    auto item = fav::manual(workspace.input, fav::markets[m.market]);
    if (!item) {
        workspace.message = "Escribí un ticker válido, como GGAL.";
        return;
    }
    auto like = [&](const fav::Item& other) { return fav::same(other, *item); };
    // This must come before the next test: an item planned for removal is still among
    // chosen_items(), so it would otherwise be reported as already in the list.
    if (auto removal = std::ranges::find_if(m.remove, like); removal != m.remove.end()) {
        m.remove.erase(removal); // typing back what was planned for removal cancels that removal
    } else if (std::ranges::any_of(m.chosen_items(), like) || std::ranges::any_of(m.add, like)) {
        workspace.message = fmt::format("{} · {} ya está en la lista.", item->symbol, item->market);
        return;
    } else {
        m.add.push_back(std::move(*item));
    }
    m.stage = FavoriteStage::Changes;
    workspace.empty_entry();
}

void Pet::review_favorites() {
    auto& m = favorites;
    auto count = m.add.size() + m.remove.size();
    if (count == 0) return;
    auto limit = m.choice ? fav::list_change_limit : fav::new_list_change_limit;
    // Additions and removals share the limit: 12 and 9 make 21, one too many for an existing list.
    if (count > limit) {
        workspace.message = fmt::format("Revisá hasta {} cambios por vez.", limit);
        return;
    }
    // The plan gets copies, so the user finds the same changes again after going back or after a
    // failed preparation.
    favorite_sync::Plan plan{.list_id = std::nullopt, .name = std::nullopt, .add = m.add, .remove = m.remove};
    if (m.choice) {
        if (*m.choice >= m.lists.size()) return;
        plan.list_id = m.lists[*m.choice].id;
    } else {
        plan.name = m.name;
    }
    m.stage = FavoriteStage::Preparing;
    favorite_sync.send({favorite_sync::Command::Prepare{std::move(plan)}});
}

void Pet::favorite_back() {
    workspace.message.clear();
    auto& m = favorites;
    auto to_lists = [&] {
        // Without lists there is nothing to choose from, so going back leaves the page.
        if (m.lists.empty()) return navigate(PanelPage::ListEditor);
        m.stage = FavoriteStage::ChooseList;
        workspace.empty_entry();
    };
    switch (m.stage) {
    case FavoriteStage::NameList: return to_lists();
    case FavoriteStage::Changes:
        if (m.choice) return to_lists();
        m.stage = FavoriteStage::NameList;
        workspace.input = m.name;
        workspace.select_all = false;
        return;
    case FavoriteStage::AddTicker:
        m.stage = FavoriteStage::Changes;
        workspace.empty_entry();
        return;
    case FavoriteStage::Review:
        m.preview.reset();
        m.previewed_at.reset();
        m.stage = FavoriteStage::Changes;
        return;
    case FavoriteStage::Saving: return; // the confirmation is in flight; nothing may change under it
    default: navigate(PanelPage::ListEditor);
    }
}

void Pet::confirm_favorites(const ui::ClickEvent& click, ui::Window& w) {
    // Only a left click of the mouse confirms; a click made from the keyboard is ignored.
    if (click.keyboard || click.button != ui::MouseButton::Left) return;
    auto& m = favorites;
    if (m.stage == FavoriteStage::Review && m.preview) {
        // A preview without an arrival time counts as expired. Seconds are rounded down, so 59.9 s
        // still passes and 60 s does not.
        auto age = m.previewed_at ? std::chrono::floor<std::chrono::seconds>(clocks.steady() - *m.previewed_at)
                                  : fav::review_window;
        auto drop = [&](std::string notice) {
            m.preview.reset();
            m.previewed_at.reset();
            m.stage = FavoriteStage::Changes;
            workspace.message = std::move(notice);
        };
        if (age >= fav::review_window) {
            drop("La revisión venció. Volvé a revisar los cambios.");
        } else {
            // Saving is entered before the command goes out, since it is the stage in which
            // Applied is accepted. If `confirming` is not set after the send, the page returns to
            // Changes with its plan intact.
            m.stage = FavoriteStage::Saving;
            favorite_sync.send({favorite_sync::Command::Confirm{m.preview->token}});
            if (!favorite_sync.confirming) drop("No pude enviar los cambios. Volvé a revisarlos.");
        }
    }
    w.notify();
}

void Pet::take_favorites_report(favorite_sync::Event report, ui::Window& w) {
    using favorite_sync::Event;
    if (page != PanelPage::Favorites) return;
    auto& m = favorites;
    // Each kind of report is taken only in the stage that waits for it. Any other falls through to
    // a return, without a redraw.
    if (auto* lists = std::get_if<Event::Lists>(&report.v); lists && m.stage == FavoriteStage::Loading) {
        m.lists = std::move(lists->lists);
        if (m.lists.empty()) {
            workspace.empty_entry();
            m.stage = FavoriteStage::NameList;
        } else {
            m.stage = FavoriteStage::ChooseList;
        }
    } else if (auto* preview = std::get_if<Event::Preview>(&report.v); preview && m.stage == FavoriteStage::Preparing) {
        m.preview = std::move(preview->preview);
        m.previewed_at = clocks.steady();
        m.stage = FavoriteStage::Review;
    } else if (std::holds_alternative<Event::Applied>(report.v) && m.stage == FavoriteStage::Saving && m.preview) {
        // The preview is moved into a local first, so finish_favorites() does not depend on the
        // page's state still holding it.
        auto confirmed = std::move(*m.preview);
        m.preview.reset();
        finish_favorites(std::move(confirmed));
    } else if (auto* failed = std::get_if<Event::Failed>(&report.v)) {
        // The stage decides what a failure means. While loading or preparing, no confirmation has
        // been sent, and after preparing the plan stays editable. While saving, the outcome is
        // unknown, so the preview is dropped and the page goes to Unconfirmed.
        if (m.stage == FavoriteStage::Loading) {
            m.problem = failed->message;
            m.stage = FavoriteStage::LoadFailed;
        } else if (m.stage == FavoriteStage::Preparing) {
            m.previewed_at.reset();
            m.stage = FavoriteStage::Changes;
            workspace.message = failed->message;
        } else if (m.stage == FavoriteStage::Saving) {
            m.preview.reset();
            m.previewed_at.reset();
            m.problem = failed->message;
            m.stage = FavoriteStage::Unconfirmed;
        } else {
            return;
        }
    } else {
        return;
    }
    take_focus(w);
    w.notify();
}
