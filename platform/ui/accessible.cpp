// Every labelled element, every text and every element given a role is one accessible object. A
// control (a button, tab, toggle, option or menu item) is read by its label alone, so what it
// holds is not listed under it; rows, entries and groups list what they hold. Objects are keyed
// by the element's path, which outlives the tree rebuilt on every redraw, and look their node up
// whenever they are asked: a reader keeps talking to the same object from frame to frame.
#include "platform/ui/accessible.h"
#include <QAccessible>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QPointer>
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

// Whether the element lies wholly under one of those rectangles, in window points.
bool covered(const Node& n, const std::vector<Bounds>& covers) {
    const Bounds& b = n.clip_bounds;
    if (b.size.width <= 0 || b.size.height <= 0) return false;
    return std::any_of(covers.begin(), covers.end(), [&](const Bounds& c) {
        return b.left() >= c.left() && b.top() >= c.top() && b.right() <= c.right() && b.bottom() <= c.bottom();
    });
}

// The nearest exposed elements under `n`, in tree order, but none that a window laid over this
// one covers.
void collect(const Node& n, std::vector<Node*>& out, const std::vector<Bounds>& covers = {}) {
    for (const auto& child : n.children) {
        Node& c = child.node();
        if (covered(c, covers)) continue;
        if (exposed(c)) out.push_back(&c);
        else collect(c, out, covers);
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
    // The window's elements, then the windows laid over it.
    QAccessibleInterface* child(int index) const override {
        const int elements = int(children(nullptr).size());
        if (index < elements) return child_of(nullptr, index);
        const auto over = overlays();
        return std::size_t(index - elements) < over.size() ? over[std::size_t(index - elements)] : nullptr;
    }
    int childCount() const override { return int(children(nullptr).size() + overlays().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (int index = index_in(nullptr, child); index >= 0) return index;
        const auto over = overlays();
        const auto at = std::find(over.begin(), over.end(), child);
        return at == over.end() ? -1 : int(children(nullptr).size() + std::size_t(at - over.begin()));
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (QAccessibleInterface* over : overlays())
            if (over->rect().contains(x, y)) return over;
        return child_at(nullptr, x, y);
    }
    QAccessibleInterface* focusChild() const override {
        Node* n = focused_element();
        return n ? element(*n) : nullptr;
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

    // The shown windows laid over this one that readers can read, as the card over the panel.
    std::vector<QWindow*> covering() const {
        std::vector<QWindow*> over;
        for (QObject* child : m_window.children())
            if (auto* w = qobject_cast<QWindow*>(child);
                w && w->isVisible() && QAccessible::queryAccessibleInterface(w))
                over.push_back(w);
        return over;
    }
    std::vector<QAccessibleInterface*> overlays() const {
        std::vector<QAccessibleInterface*> over;
        for (QWindow* w : covering())
            if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w)) over.push_back(i);
        return over;
    }
    std::vector<Bounds> covers() const {
        std::vector<Bounds> rects;
        for (QWindow* w : covering()) {
            const QRect g = w->geometry();
            rects.push_back({{float(g.x()), float(g.y())}, {float(g.width()), float(g.height())}});
        }
        return rects;
    }

    // The objects under element `n`, or under the window for none; worked out once per tree and
    // per set of windows laid over it.
    const std::vector<Node*>& children(const Node* n) const {
        auto now_covered = covers();
        if (m_children_of != m_core.builds || now_covered != m_covered) {
            m_children.clear();
            m_children_of = m_core.builds;
            m_covered = std::move(now_covered);
        }
        auto [it, added] = m_children.try_emplace(n ? n->path : std::string());
        if (!added) return it->second;
        if (n) {
            if (!read_whole(*n)) collect(*n, it->second, m_covered);
        } else if (Node* top = m_core.tree ? &m_core.tree->node() : nullptr) {
            if (exposed(*top)) it->second.push_back(top);
            else collect(*top, it->second, m_covered);
        }
        return it->second;
    }

    // The element readers are told has the focus: the first exposed one, in tree order, that
    // takes it under the focused key, as a field does under the view that reads its keys; none
    // while a window laid over this one covers it.
    Node* focused_element() const {
        if (m_core.focused.empty() || !m_core.tree) return nullptr;
        const auto over = covers();
        auto visit = [&](auto& self, Node& node) -> Node* {
            if (covered(node, over)) return nullptr;
            if (exposed(node) && node.focus_target() == m_core.focused) return &node;
            for (auto& child : node.children)
                if (Node* found = self(self, child.node())) return found;
            return nullptr;
        };
        return visit(visit, m_core.tree->node());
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
        announce_overlays();
        Node* focused = focused_element();
        const std::string focused_path = focused ? focused->path : std::string();
        if (focused_path != m_focused) {
            m_focused = focused_path;
            if (focused) {
                QAccessibleEvent event(element(*focused), QAccessible::Focus);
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

    // A window laid over this one, shown or gone since the last tree.
    void announce_overlays() {
        std::vector<QWindow*> now = covering();
        for (QWindow* w : now)
            if (std::find(m_overlays.begin(), m_overlays.end(), w) == m_overlays.end())
                if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w)) {
                    QAccessibleEvent event(i, QAccessible::ObjectShow);
                    QAccessible::updateAccessibility(&event);
                }
        m_overlays.clear();
        for (QWindow* w : now) m_overlays.emplace_back(w);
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
    std::string m_focused; // the path of the element readers were told has the focus
    std::vector<QPointer<QWindow>> m_overlays;
    mutable std::unordered_map<std::string, ElementAccessible*> m_elements;
    mutable std::unordered_map<std::string, std::vector<Node*>> m_children;
    mutable std::uint64_t m_children_of = 0;
    mutable std::vector<Bounds> m_covered;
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

// Elements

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
    // An element counts as shown while its middle is, where a reader's click lands: a row
    // scrolled all but a strip under the list's edge is not.
    const Point middle{n->frame.origin.x + n->frame.size.width / 2, n->frame.origin.y + n->frame.size.height / 2};
    s.invisible = !n->clip_bounds.contains(middle);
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
    // A control built without listeners is one the view turned off; a handle that only the
    // arrow keys move has its key listener.
    if (is_control(n->role) && n->acts().click.empty() && n->acts().key_down.empty()) s.disabled = true;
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
