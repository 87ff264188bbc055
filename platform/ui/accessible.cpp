// Every labelled element, every text and every element given a role is one accessible object. A
// control (a button, tab, toggle, option or menu item) is read by its label alone, so what it
// holds is not listed under it; rows, entries and groups list what they hold. Objects are keyed
// by the element's path, which outlives the tree rebuilt on every redraw, and look their node up
// whenever they are asked: a reader keeps talking to the same object from frame to frame.
#include "platform/ui/accessible.h"
#include <QAccessible>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <unordered_map>
#include "platform/ui/core.h"

namespace ui {

namespace {

bool exposed(const Node& n) {
    return !n.label.empty() || n.role != Role::Automatic || (n.kind == NodeKind::Text && !n.text.empty());
}

bool read_whole(const Node& n) {
    switch (n.role) {
    case Role::Button:
    case Role::Tab:
    case Role::Toggle:
    case Role::Option:
    case Role::MenuItem: return true;
    case Role::Row:
    case Role::Entry: return false;
    case Role::Automatic: break;
    }
    return n.kind == NodeKind::Text || (!n.label.empty() && !n.acts().click.empty());
}

// The nearest exposed elements under `n`, in tree order.
void collect(const Node& n, std::vector<Node*>& out) {
    for (const auto& child : n.children) {
        Node& c = child.node();
        if (exposed(c)) out.push_back(&c);
        else collect(c, out);
    }
}

bool is_control(Role r) {
    return r == Role::Button || r == Role::Tab || r == Role::Toggle || r == Role::Option || r == Role::MenuItem;
}

QAccessible::Role qt_role(const Node& n) {
    switch (n.role) {
    case Role::Button: return QAccessible::Button;
    case Role::Tab: return QAccessible::PageTab;
    case Role::Toggle: return QAccessible::CheckBox;
    case Role::Option: return QAccessible::RadioButton;
    case Role::MenuItem: return QAccessible::MenuItem;
    case Role::Row: return QAccessible::ListItem;
    case Role::Entry: return QAccessible::EditableText;
    case Role::Automatic: break;
    }
    if (n.kind == NodeKind::Text) return QAccessible::StaticText;
    if (!n.acts().click.empty()) return QAccessible::Button;
    std::vector<Node*> inside;
    collect(n, inside);
    return inside.empty() ? QAccessible::StaticText : QAccessible::Grouping;
}

QString name_of(const Node& n) {
    return QString::fromStdString(n.label.empty() && n.kind == NodeKind::Text ? n.text : n.label);
}

class WindowAccessible;

// An entry's text as readers count it, and its number when it holds one.
QString entry_text(const Node& n) { return QString::fromStdString(n.value); }
QVariant entry_number(const Node& n) {
    bool ok = false;
    const double number = QString::fromStdString(n.acts().number).toDouble(&ok);
    return ok ? QVariant(number) : QVariant();
}

class ElementAccessible final : public QAccessibleInterface,
                                public QAccessibleActionInterface,
                                public QAccessibleTextInterface,
                                public QAccessibleValueInterface {
public:
    ElementAccessible(WindowAccessible& owner, std::string path) : m_owner(owner), m_path(std::move(path)) {}

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface*) const override;
    QString text(QAccessible::Text) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    // An entry reads out its text, and its number as a value while it holds one.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        const Node* n = node();
        if (!n || n->role != Role::Entry) return nullptr;
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::ValueInterface && !n->acts().number.empty())
            return static_cast<QAccessibleValueInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override;
    void doAction(const QString&) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // The text, read only: keys edit it, as they do for a sighted user. The caret is read at
    // the end, where the app puts it after filling the entry in.
    QString text(int start, int end) const override {
        const QString all = shown_text();
        if (end < 0 || end > all.size()) end = int(all.size());
        start = std::clamp(start, 0, end);
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(shown_text().size()); }
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    int selectionCount() const override { return 0; }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return rect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

    QVariant currentValue() const override {
        const Node* n = node();
        return n ? entry_number(*n) : QVariant();
    }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return {}; }
    QVariant minimumValue() const override { return {}; }
    QVariant minimumStepSize() const override { return {}; }

    const std::string& path() const { return m_path; }
    Node* node() const;

    QString shown_text() const {
        const Node* n = node();
        return n ? entry_text(*n) : QString();
    }

    // What readers were last told, to tell them what changed.
    QString seen_name;
    QString seen_text; // an entry's
    QAccessible::State seen_state;
    QAccessibleInterface* seen_parent = nullptr; // answers parent() while the element is gone
    bool gone = false;

private:
    WindowAccessible& m_owner;
    std::string m_path;
};

class WindowAccessible final : public QAccessibleObject {
public:
    WindowAccessible(QWindow& window, WindowCore& core) : QAccessibleObject(&window), m_window(window), m_core(core) {}
    ~WindowAccessible() override;

    QWindow* window() const override { return &m_window; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    QAccessibleInterface* child(int index) const override { return child_of(nullptr, index); }
    int childCount() const override { return int(children(nullptr).size()); }
    int indexOfChild(const QAccessibleInterface* child) const override { return index_in(nullptr, child); }
    QAccessibleInterface* childAt(int x, int y) const override { return child_at(nullptr, x, y); }
    QAccessibleInterface* focusChild() const override {
        Node* n = m_core.focused_node();
        return n && exposed(*n) ? element(*n) : nullptr;
    }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? m_window.title() : QString(); }
    QRect rect() const override { return m_window.geometry(); }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.active = m_window.isActive();
        s.invisible = !m_window.isVisible();
        return s;
    }

    WindowCore& core() const { return m_core; }

    // The objects under element `n`, or under the window for none; worked out once per tree.
    const std::vector<Node*>& children(const Node* n) const {
        if (m_children_of != m_core.builds) {
            m_children.clear();
            m_children_of = m_core.builds;
        }
        auto [it, added] = m_children.try_emplace(n ? n->path : std::string());
        if (!added) return it->second;
        if (n) {
            if (!read_whole(*n)) collect(*n, it->second);
        } else if (Node* top = m_core.tree ? &m_core.tree->node() : nullptr) {
            if (exposed(*top)) it->second.push_back(top);
            else collect(*top, it->second);
        }
        return it->second;
    }

    QAccessibleInterface* child_of(const Node* n, int index) const {
        const auto& list = children(n);
        return index >= 0 && std::size_t(index) < list.size() ? element(*list[std::size_t(index)]) : nullptr;
    }

    int index_in(const Node* n, const QAccessibleInterface* child) const {
        const auto* e = dynamic_cast<const ElementAccessible*>(child);
        if (!e) return -1;
        const auto& list = children(n);
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]->path == e->path()) return int(i);
        return -1;
    }

    QAccessibleInterface* child_at(const Node* n, int x, int y) const {
        const QPoint local = m_window.mapFromGlobal(QPoint(x, y));
        const Point at{float(local.x()), float(local.y())};
        const auto& list = children(n);
        // Later elements are painted over earlier ones.
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if ((*it)->clip_bounds.contains(at)) return element(**it);
        return nullptr;
    }

    // The one object of the element, made when a reader first reaches it.
    ElementAccessible* element(const Node& n) const {
        auto [it, added] = m_elements.try_emplace(n.path, nullptr);
        if (added) {
            it->second = new ElementAccessible(const_cast<WindowAccessible&>(*this), n.path);
            QAccessible::registerAccessibleInterface(it->second);
            it->second->seen_name = it->second->text(QAccessible::Name);
            it->second->seen_state = it->second->state();
            it->second->seen_text = it->second->shown_text();
            it->second->seen_parent = parent_of(n);
        }
        return it->second;
    }

    QAccessibleInterface* parent_of(const Node& n) const {
        for (const Node* p = n.parent; p; p = p->parent)
            if (exposed(*p)) return element(*p);
        return const_cast<WindowAccessible*>(this);
    }

    // Tells readers what the new tree changed for the objects they know: names and states, the
    // focus, elements that appeared beside known ones, and elements that are gone.
    void rebuilt() {
        std::vector<ElementAccessible*> gone;
        std::vector<std::string> known;
        for (auto& [path, e] : m_elements) known.push_back(path);
        for (const auto& path : known) {
            ElementAccessible* e = m_elements.at(path);
            Node* n = e->node();
            if (!n) {
                gone.push_back(e);
                continue;
            }
            e->seen_parent = parent_of(*n);
            const QString name = e->text(QAccessible::Name);
            if (name != e->seen_name) {
                e->seen_name = name;
                QAccessibleEvent event(e, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&event);
            }
            if (n->role == Role::Entry) announce_text(*e, *n);
            const QAccessible::State now = e->state();
            if (!(now == e->seen_state)) {
                QAccessible::State changed;
                changed.selected = now.selected != e->seen_state.selected;
                changed.checked = now.checked != e->seen_state.checked;
                changed.focused = now.focused != e->seen_state.focused;
                changed.disabled = now.disabled != e->seen_state.disabled;
                changed.invisible = now.invisible != e->seen_state.invisible;
                e->seen_state = now;
                QAccessibleStateChangeEvent event(e, changed);
                QAccessible::updateAccessibility(&event);
            }
        }
        announce_new_children();
        if (m_core.focused != m_focused) {
            m_focused = m_core.focused;
            if (Node* n = m_core.focused_node(); n && exposed(*n)) {
                QAccessibleEvent event(element(*n), QAccessible::Focus);
                QAccessible::updateAccessibility(&event);
            }
        }
        for (ElementAccessible* e : gone) {
            e->gone = true;
            QAccessibleEvent event(e, QAccessible::ObjectDestroyed);
            QAccessible::updateAccessibility(&event);
        }
        for (ElementAccessible* e : gone) {
            m_elements.erase(e->path());
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(e));
        }
    }

private:
    // A new text is told as the whole old text replaced, and a number as the new value.
    static void announce_text(ElementAccessible& e, const Node& n) {
        const QString now = entry_text(n);
        if (now == e.seen_text) return;
        QAccessibleTextUpdateEvent text(&e, 0, e.seen_text, now);
        QAccessible::updateAccessibility(&text);
        e.seen_text = now;
        if (const QVariant number = entry_number(n); number.isValid()) {
            QAccessibleValueChangeEvent value(&e, number);
            QAccessible::updateAccessibility(&value);
        }
    }

    // Elements that are new under an object a reader knows (the window or a known element).
    void announce_new_children() {
        std::vector<const Node*> parents{nullptr};
        for (auto& [path, e] : m_elements)
            if (Node* n = e->node()) parents.push_back(n);
        std::vector<Node*> fresh;
        for (const Node* p : parents)
            for (Node* c : children(p))
                if (!m_elements.contains(c->path)) fresh.push_back(c);
        for (Node* c : fresh) {
            QAccessibleEvent event(element(*c), QAccessible::ObjectCreated);
            QAccessible::updateAccessibility(&event);
        }
    }

    QWindow& m_window;
    WindowCore& m_core;
    std::string m_focused;
    mutable std::unordered_map<std::string, ElementAccessible*> m_elements;
    mutable std::unordered_map<std::string, std::vector<Node*>> m_children;
    mutable std::uint64_t m_children_of = 0;
};

// The windows whose trees are shown, and the object a reader made for each.
struct Exposed {
    WindowCore* core;
    WindowAccessible* accessible = nullptr;
};
std::unordered_map<QWindow*, Exposed>& exposed_windows() {
    // Never destroyed: windows that outlive main still find it when they go.
    static auto& windows = *new std::unordered_map<QWindow*, Exposed>;
    return windows;
}

QAccessibleInterface* make_accessible(const QString&, QObject* object) {
    auto* window = qobject_cast<QWindow*>(object);
    auto it = window ? exposed_windows().find(window) : exposed_windows().end();
    if (it == exposed_windows().end()) return nullptr;
    it->second.accessible = new WindowAccessible(*window, *it->second.core);
    return it->second.accessible;
}

WindowAccessible::~WindowAccessible() {
    if (auto it = exposed_windows().find(&m_window); it != exposed_windows().end()) it->second.accessible = nullptr;
    for (auto& [path, element] : m_elements) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
}

// ---- elements -----------------------------------------------------------------------------

Node* ElementAccessible::node() const {
    Node* n = m_owner.core().find(m_path);
    return n && exposed(*n) ? n : nullptr;
}

bool ElementAccessible::isValid() const { return gone || node(); }

QWindow* ElementAccessible::window() const { return m_owner.window(); }

QAccessibleInterface* ElementAccessible::childAt(int x, int y) const {
    Node* n = node();
    return n ? m_owner.child_at(n, x, y) : nullptr;
}

QAccessibleInterface* ElementAccessible::parent() const {
    Node* n = node();
    return n ? m_owner.parent_of(*n) : seen_parent;
}

QAccessibleInterface* ElementAccessible::child(int index) const {
    Node* n = node();
    return n ? m_owner.child_of(n, index) : nullptr;
}

int ElementAccessible::childCount() const {
    Node* n = node();
    return n ? int(m_owner.children(n).size()) : 0;
}

int ElementAccessible::indexOfChild(const QAccessibleInterface* child) const {
    Node* n = node();
    return n ? m_owner.index_in(n, child) : -1;
}

QString ElementAccessible::text(QAccessible::Text t) const {
    Node* n = node();
    if (!n) return t == QAccessible::Name && gone ? seen_name : QString();
    if (t == QAccessible::Name) return name_of(*n);
    if (t == QAccessible::Value && n->role == Role::Entry) return QString::fromStdString(n->value);
    return {};
}

QRect ElementAccessible::rect() const {
    Node* n = node();
    if (!n) return {};
    const QPoint origin = m_owner.window()->mapToGlobal(QPoint(int(n->frame.origin.x), int(n->frame.origin.y)));
    return {origin, QSize(int(n->frame.size.width), int(n->frame.size.height))};
}

QAccessible::Role ElementAccessible::role() const {
    Node* n = node();
    return n ? qt_role(*n) : QAccessible::NoRole;
}

QAccessible::State ElementAccessible::state() const {
    QAccessible::State s;
    Node* n = node();
    if (!n) return s;
    const auto target = n->focus_target();
    s.focusable = target.has_value();
    s.focused = target && *target == m_owner.core().focused;
    s.invisible = n->clip_bounds.size.width <= 0 || n->clip_bounds.size.height <= 0;
    s.offscreen = s.invisible;
    switch (n->role) {
    case Role::Tab:
    case Role::Row:
        s.selectable = true;
        s.selected = n->selected;
        break;
    case Role::Toggle:
    case Role::Option:
    case Role::MenuItem:
        s.checkable = true;
        s.checked = n->selected;
        break;
    case Role::Entry: s.editable = true; break;
    case Role::Button:
    case Role::Automatic: break;
    }
    // A control built without listeners is one the view turned off.
    if (is_control(n->role) && n->acts().click.empty()) s.disabled = true;
    return s;
}

QStringList ElementAccessible::actionNames() const {
    Node* n = node();
    QStringList names;
    if (!n) return names;
    if (!n->acts().click.empty()) names << (n->role == Role::Toggle ? toggleAction() : pressAction());
    if (n->focus_target()) names << setFocusAction();
    return names;
}

void ElementAccessible::doAction(const QString& name) {
    Node* n = node();
    if (!n) return;
    WindowCore& core = m_owner.core();
    if (name == pressAction() || name == toggleAction()) core.activate(*n);
    else if (name == setFocusAction())
        if (auto target = n->focus_target()) core.focus(*target, true);
}

} // namespace

void expose_to_screen_readers(QWindow& window, WindowCore& core) {
    static const bool installed = [] {
        QAccessible::installFactory(make_accessible);
        return true;
    }();
    (void)installed;
    exposed_windows()[&window] = {&core};
    QObject::connect(&window, &QObject::destroyed, [w = &window] { exposed_windows().erase(w); });
}

void tree_rebuilt(QWindow& window) {
    if (!QAccessible::isActive()) return;
    auto it = exposed_windows().find(&window);
    if (it != exposed_windows().end() && it->second.accessible) it->second.accessible->rebuilt();
}

} // namespace ui
