/*
 * Answers Qt's accessibility queries about a card window and sends events when the card changes.
 * expose() installs make(), through which Qt obtains a CardAccessible for a window that is also a
 * Card; that object creates a PartAccessible for a key on first need. Names, states and places are
 * read anew from Card::items() when asked for, while tell() keeps the last reported ones only to
 * work out which events to send. expose() has to come before tell(), which otherwise finds no
 * CardAccessible to report through.
 */
#include "native/card_reader.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <map>
#include <optional>

namespace native::card_reader {

namespace {

class CardAccessible;

// One text or button of the card, found again by its key whenever a reader asks.
class PartAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PartAccessible(CardAccessible& owner, QString key) : m_owner(owner), m_key(std::move(key)) {}

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const auto item = current();
        if (!item) return {};
        if (t == QAccessible::Name) return item->name;
        if (t == QAccessible::Value || t == QAccessible::Description) return item->value;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override {
        const auto item = current();
        return item && item->button ? QAccessible::Button : QAccessible::StaticText;
    }
    // A part whose item is gone reports only invisible. Texts keep the default flags, and a
    // disabled button is not focusable.
    QAccessible::State state() const override {
        QAccessible::State s;
        const auto item = current();
        if (!item) {
            s.invisible = true;
            return s;
        }
        if (item->button) {
            s.focusable = item->enabled;
            s.focused = item->focused;
            s.disabled = !item->enabled;
        }
        return s;
    }
    // The cast moves the pointer to the action base: Qt turns the void pointer straight back into
    // that type, so a plain this would point at the wrong base.
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        const auto item = current();
        if (!item || !item->button || !item->enabled) return {};
        return {pressAction(), setFocusAction()};
    }
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const QString& key() const { return m_key; }
    std::optional<Item> current() const;

private:
    // The owner deletes its parts in its destructor, so this reference holds for a part's whole
    // life.
    CardAccessible& m_owner;
    QString m_key;
};

// The card's own object: a dialog named by its title, whose children are the parts it shows.
class CardAccessible final : public QAccessibleObject {
public:
    CardAccessible(QWindow& window, Card& card) : QAccessibleObject(&window), m_window(window), m_card(card) {}
    ~CardAccessible() override {
        // Qt owns registered interfaces through its id table, so parts are deleted by id, which
        // clears the table entry too.
        for (auto& [key, part] : m_parts) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(part));
    }

    QWindow* window() const override { return &m_window; }
    QAccessibleInterface* parent() const override {
        QWindow* host = m_card.host();
        return QAccessible::queryAccessibleInterface(host ? static_cast<QObject*>(host) : qApp);
    }
    QAccessibleInterface* child(int index) const override {
        const auto items = m_card.items();
        return index >= 0 && std::size_t(index) < items.size() ? part(items[std::size_t(index)].key) : nullptr;
    }
    int childCount() const override { return int(m_card.items().size()); }
    // Matches by key, since positions shift as items come and go; an interface that is not a part
    // gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* p = dynamic_cast<const PartAccessible*>(child);
        if (!p) return -1;
        const auto items = m_card.items();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].key == p->key()) return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Readers ask in screen coordinates, but item frames are in the card's own.
        const QPoint at = m_window.mapFromGlobal(QPoint(x, y));
        for (const auto& item : m_card.items())
            if (item.frame.contains(at)) return part(item.key);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        for (const auto& item : m_card.items())
            if (item.focused) return part(item.key);
        return nullptr;
    }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? m_card.name() : QString(); }
    QRect rect() const override { return {m_window.mapToGlobal(QPoint(0, 0)), m_window.size()}; }
    QAccessible::Role role() const override { return QAccessible::Dialog; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = !m_window.isVisible();
        return s;
    }

    Card& card() const { return m_card; }
    QWindow& card_window() const { return m_window; }

    // Gives the same object for a key as long as the card's object lives, even while the item is
    // not shown. A part has no QObject, so Qt would not register it by itself.
    PartAccessible* part(const QString& key) const {
        auto [it, added] = m_parts.try_emplace(key, nullptr);
        if (added) {
            it->second = new PartAccessible(const_cast<CardAccessible&>(*this), key);
            QAccessible::registerAccessibleInterface(it->second);
        }
        return it->second;
    }

    // What readers were told, to tell them what changed.
    struct Told {
        QString name;
        bool focused = false, enabled = true;
    };
    // Compares the card with what was last told. On the first call nothing was told, so each item
    // is sent as shown. Focus goes last, after the ObjectShow of a part that may have only just
    // appeared.
    void tell() {
        if (const QString name = m_card.name(); name != m_told_name) {
            m_told_name = name;
            QAccessibleEvent event(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
        std::map<QString, Told> now;
        PartAccessible* focused = nullptr;
        for (const auto& item : m_card.items()) {
            now[item.key] = {item.name, item.focused, item.enabled};
            PartAccessible* p = part(item.key);
            if (item.focused) focused = p;
            const auto before = m_told.find(item.key);
            if (before == m_told.end()) {
                QAccessibleEvent event(p, QAccessible::ObjectShow);
                QAccessible::updateAccessibility(&event);
                // A new part has nothing to compare with, and before is the end iterator here,
                // which the lines below would dereference.
                continue;
            }
            if (before->second.name != item.name) {
                QAccessibleEvent event(p, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&event);
            }
            if (before->second.focused != item.focused || before->second.enabled != item.enabled) {
                // The flags say which states changed, not their new values: when focus moves
                // between two buttons, both get focused set, and the reader asks state() for the
                // outcome.
                QAccessible::State changed;
                changed.focused = before->second.focused != item.focused;
                changed.disabled = before->second.enabled != item.enabled;
                QAccessibleStateChangeEvent event(p, changed);
                QAccessible::updateAccessibility(&event);
            }
        }
        for (const auto& [key, told] : m_told)
            if (!now.contains(key)) {
                // The part was made when its key was first told and is still kept, so the reader
                // hears of the object it knows.
                QAccessibleEvent event(part(key), QAccessible::ObjectHide);
                QAccessible::updateAccessibility(&event);
            }
        if (focused && focused != m_told_focus) {
            QAccessibleEvent event(focused, QAccessible::Focus);
            QAccessible::updateAccessibility(&event);
        }
        // Stored even when null: if focus leaves a button and a later call finds it back there,
        // Focus is sent again.
        m_told_focus = focused;
        m_told = std::move(now);
    }

private:
    QWindow& m_window;
    Card& m_card;
    // Mutable because const queries such as child() create parts on demand.
    mutable std::map<QString, PartAccessible*> m_parts;
    QString m_told_name;
    std::map<QString, Told> m_told;
    PartAccessible* m_told_focus = nullptr;
};

// Stays true after the item goes, as the same part serves again if its key returns; meanwhile its
// text and rectangle are empty.
bool PartAccessible::isValid() const { return true; }
QWindow* PartAccessible::window() const { return &m_owner.card_window(); }
QAccessibleInterface* PartAccessible::parent() const { return &m_owner; }

std::optional<Item> PartAccessible::current() const {
    for (auto& item : m_owner.card().items())
        if (item.key == m_key) return item;
    return std::nullopt;
}

QRect PartAccessible::rect() const {
    const auto item = current();
    if (!item) return {};
    // Rounds outwards to whole points so that the frame is covered: x 10.4 with width 20.2 ends at
    // 30.6, giving 10 to 31, a width of 21.
    const QRect frame = item->frame.toAlignedRect();
    return {m_owner.card_window().mapToGlobal(frame.topLeft()), frame.size()};
}

// Other action names are ignored. The key is passed on without looking the item up, so the card
// may be asked about a part it no longer shows.
void PartAccessible::doAction(const QString& name) {
    if (name == pressAction()) m_owner.card().press(m_key);
    else if (name == setFocusAction()) m_owner.card().focus(m_key);
}

QAccessibleInterface* make(const QString&, QObject* object) {
    auto* window = qobject_cast<QWindow*>(object);
    // Card is no QObject, so only dynamic_cast can cross from one base of the window to the other.
    // Returning null leaves the object to Qt's other factories.
    auto* card = dynamic_cast<Card*>(object);
    if (!window || !card) return nullptr;
    return new CardAccessible(*window, *card);
}

} // namespace

void expose() {
    // A local static is initialised once, so later calls install nothing.
    static const bool installed = [] {
        QAccessible::installFactory(make);
        return true;
    }();
    (void)installed;
}

void tell(QWindow& card) {
    // Returning here leaves the told state as it was, so the next call with a reader active
    // reports the difference accumulated since.
    if (!QAccessible::isActive()) return;
    if (auto* reader = dynamic_cast<CardAccessible*>(QAccessible::queryAccessibleInterface(&card))) reader->tell();
}

} // namespace native::card_reader
